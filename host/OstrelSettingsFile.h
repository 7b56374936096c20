#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
// The one settings file of the machine, "Ostrel.prefs", shared by all users: the main window
// reads its four keys at start and writes them when it closes.

/** The options the settings file is opened with: the application "Ostrel", common to all users,
    key names compared without case ("WINDOWX" serves as "windowX"), and the framework's defaults
    for everything else (no suffix or folder of its own, XML, saved 3 s after a change, no lock). */
juce::PropertiesFile::Options ostrelSettingsOptions();

/** "Ostrel.prefs" in `sharedFolder`, which is made when missing (readable by everyone, writable
    only by its owner, whatever the process's umask). Where that folder cannot be made or the
    file cannot be written there (a user without administrator rights on a machine that no
    administrator prepared), the same file name in the folder "Vexamo" of the user's own settings
    folder, and the log says so: the settings then persist for that user. */
juce::File locateOstrelSettingsFile (const juce::File& sharedFolder);
