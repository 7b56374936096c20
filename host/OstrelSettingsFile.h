#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
// The one settings file of the machine, "Ostrel.prefs", shared by all users: the main window
// reads its four keys at start and writes them when it closes.

/** The options the settings file is opened with: the application "Ostrel", common to all users,
    key names compared without case ("WINDOWX" serves as "windowX"), and the framework's defaults
    for everything else (no suffix or folder of its own, XML, saved 3 s after a change, no lock). */
juce::PropertiesFile::Options ostrelSettingsOptions();

/** The folder "Vexamo" in the user's own settings folder (~/.config/Vexamo). */
juce::File usersOwnSettingsFolder();

/** "Ostrel.prefs" in `sharedFolder`, which is made when missing (readable by everyone, writable
    only by its owner, whatever the process's umask); when it is a symbolic link, the file the
    link leads to. Where that folder cannot be made or the file cannot be written there (a user
    without administrator rights on a machine that no administrator prepared; a read-only file
    system, an immutable file, or a file or folder whose permission bits do not let this user
    write it, for root too; a link that leads round in a loop or into a missing folder), the same
    file name in `ownFolder`, and the log says so with the reason: the settings then persist for
    that user. */
juce::File locateOstrelSettingsFile (const juce::File& sharedFolder, const juce::File& ownFolder = usersOwnSettingsFolder());

//==============================================================================
/** The settings file as the application uses it: a properties file with the application's
    options which, when it cannot write its changes at the end of the run (a read-only file,
    folder or file system, a folder that cannot be made), says so in the log with the path and
    the system's reason instead of losing them without a word.

    A file that is a symbolic link is read and written where the link leads (`getFile` is that
    file): the new file that the framework writes takes the place of the file the link leads to,
    and the link stays. A link that leads nowhere (round in a loop) is never written. Permission
    bits that do not let the user write the file or its folder are honoured for root too. */
class OstrelSettingsFile : public juce::PropertiesFile
{
public:
    /** `reasonNotToWrite` not empty: the file is read but never written (it holds something
        that must not be overwritten); the text completes "the settings are not written to
        <file>, which ..." in the log. `readContents` false: nothing is read from the file either
        (a damaged file left in place, whose contents could be anything); the run starts empty. */
    explicit OstrelSettingsFile (const juce::File& fileToUse, const juce::String& reasonNotToWrite = {},
                                 bool readContents = true);
    ~OstrelSettingsFile() override;

    /** Writes the changes now, if there are any; on failure the log says why. True when
        nothing is left unwritten. */
    bool saveAndReport();

private:
    const juce::String whyNotWritten;
    // The file as the log names it (the one the links lead to, read or not).
    const juce::File namedFile;

    JUCE_DECLARE_NON_COPYABLE (OstrelSettingsFile)
};

/** Why `file` cannot be written as the framework writes it (a new file in its folder, which
    then replaces it): the system's text for the first step that fails, e.g. "Read-only file
    system" or "Permission denied", or the part of the path that is not a folder. */
juce::String whyTheSettingsCannotBeWritten (const juce::File& file);

/** Opens the settings file for a run, reporting every step in the log:
    - the file is found by `locateOstrelSettingsFile` and made, empty, when it does not exist
      (behind a symbolic link: where the link leads, when that folder exists; otherwise the run's
      settings are not saved, and a link that leads round in a loop is left as it is);
    - a file whose contents are not settings (cut-off XML, random bytes) or cannot be read is
      moved aside to "Ostrel.prefs.damaged-<date>-<time>" in the same folder (never over an
      earlier one), and the run starts from the defaults (a user's own file: see below); when it
      cannot be moved, the run starts from them all the same and the file is left untouched,
      never written over;
    - a user's own file that does not exist yet, is empty, is damaged or cannot be used starts
      with the settings of the shared file (which an administrator may have prepared), when
      that one can be read, instead of the defaults. */
std::unique_ptr<OstrelSettingsFile> openOstrelSettingsFile (const juce::File& sharedFolder,
                                                            const juce::File& ownFolder = usersOwnSettingsFolder());
