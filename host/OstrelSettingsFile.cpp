#include "OstrelSettingsFile.h"

#include <cerrno>
#include <sys/stat.h>

namespace
{
    // The framework makes folders with every permission the umask leaves, which under a umask of
    // 0 would let any user rewrite the settings of all users: the shared folder is made with
    // rwxr-xr-x at most.
    bool makeSharedFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;

        if (! folder.getParentDirectory().createDirectory())
            return false;

        return ::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH) == 0
                || (errno == EEXIST && folder.isDirectory());
    }
}

juce::PropertiesFile::Options ostrelSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ostrel";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = true;
    return options;
}

juce::File locateOstrelSettingsFile (const juce::File& sharedFolder)
{
    const auto sharedFile = sharedFolder.getChildFile ("Ostrel.prefs");

    if (makeSharedFolder (sharedFolder)
         && (sharedFile.existsAsFile() ? sharedFile.hasWriteAccess() : sharedFolder.hasWriteAccess()))
        return sharedFile;

    const auto own = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Vexamo")
                         .getChildFile ("Ostrel.prefs");

    juce::Logger::writeToLog ("Cannot write " + sharedFile.getFullPathName() + "; settings are kept in "
                              + own.getFullPathName());
    return own;
}
