#include "OstrelSettingsFile.h"
#include "XmlTextGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    const char* const settingsFileName = "Ostrel.prefs";

    juce::String systemText (int error)
    {
        return juce::String (std::strerror (error));
    }

    // The system's own answer: the framework's write-access check says yes to root whatever the
    // file system says (a read-only mount, an immutable file).
    bool mayWriteTo (const juce::File& fileOrFolder)
    {
        return ::access (fileOrFolder.getFullPathName().toRawUTF8(), W_OK) == 0;
    }

    juce::PropertiesFile::Options readOnlyOptions()
    {
        auto options = ostrelSettingsOptions();
        options.doNotSave = true;
        return options;
    }

    bool holdsNothing (const juce::File& file)
    {
        return ! file.existsAsFile() || file.getSize() == 0;
    }

    // A settings file holds a few dozen elements at most, nested four deep (PROPERTIES, VALUE,
    // DEVICESETUP, MIDIINPUT). The framework's parser descends recursively, so a file (or an XML
    // value in it, parsed again when it is used) nested deeply enough would overflow the stack
    // while it is read: text that opens more elements than this is never parsed.
    constexpr int maxSettingsElements = 1000;

    /** What is wrong with a settings file that holds something but gives no settings; empty when
        it is a settings file or holds nothing (the empty file of a first start). */
    juce::String damageOf (const juce::File& file)
    {
        if (holdsNothing (file))
            return {};

        {
            juce::FileInputStream in (file);

            if (in.failedToOpen())
                return "it cannot be read: " + in.getStatus().getErrorMessage();
        }

        if (xmlTextOpensMoreElementsThan (file.loadFileAsString(), maxSettingsElements))
            return "its elements nest too deeply to be read";

        juce::PropertiesFile probe (file, readOnlyOptions());

        if (! probe.isValidFile())
            return "its contents are not settings";

        for (const auto& value : probe.getAllProperties().getAllValues())
            if (xmlTextOpensMoreElementsThan (value, maxSettingsElements))
                return "a value in it nests too deeply to be read";

        return {};
    }

    /** Renames `file` to `target` unless `target` exists; 0 or the system's error number. */
    int moveWithoutReplacing (const juce::File& file, const juce::File& target)
    {
        const auto from = file.getFullPathName().toStdString();
        const auto to = target.getFullPathName().toStdString();

        if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;

        if (errno != EINVAL && errno != ENOSYS)
            return errno;

        // A file system that cannot rename without replacing: a second name, then the first goes.
        if (::link (from.c_str(), to.c_str()) != 0)
            return errno;

        return ::unlink (from.c_str()) == 0 ? 0 : errno;
    }

    /** Moves a damaged settings file aside, beside it and never over an earlier one. True when
        its place is free for this run's settings. */
    bool keepDamagedFile (const juce::File& file, const juce::String& damage)
    {
        const auto stem = file.getFileName() + ".damaged-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        int error = EEXIST;

        for (int n = 1; n <= 100 && error == EEXIST; ++n)
        {
            const auto kept = file.getSiblingFile (n == 1 ? stem : stem + "-" + juce::String (n));
            error = moveWithoutReplacing (file, kept);

            if (error == 0)
            {
                juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " is damaged (" + damage
                                          + "): it is kept as " + kept.getFullPathName()
                                          + ", and this run starts from the default settings");
                return true;
            }
        }

        juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " is damaged (" + damage
                                  + ") and cannot be kept under another name (" + systemText (error)
                                  + "): this run starts from the default settings and will not write over it");
        return false;
    }

    void startFromSharedSettings (juce::PropertiesFile& settings, const juce::File& sharedFile)
    {
        if (holdsNothing (sharedFile))
            return;

        // Looked at before it is read, as the user's own file is.
        if (damageOf (sharedFile).isNotEmpty())
        {
            juce::Logger::writeToLog ("The shared settings file " + sharedFile.getFullPathName()
                                      + " cannot be read as settings: this run starts from the default settings");
            return;
        }

        const juce::PropertiesFile shared (sharedFile, readOnlyOptions());
        settings.addAllPropertiesFrom (shared);
        juce::Logger::writeToLog ("The settings start from those in " + sharedFile.getFullPathName());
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

juce::File usersOwnSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Vexamo");
}

juce::File locateOstrelSettingsFile (const juce::File& sharedFolder, const juce::File& ownFolder)
{
    const auto sharedFile = sharedFolder.getChildFile (settingsFileName);

    // The framework writes the settings into a new file in the folder, which then takes the old
    // file's place: the folder must take new files, and the old file must not be locked.
    if (makeSharedFolder (sharedFolder)
         && mayWriteTo (sharedFolder)
         && (! sharedFile.exists() || mayWriteTo (sharedFile)))
        return sharedFile;

    const auto own = ownFolder.getChildFile (settingsFileName);

    juce::Logger::writeToLog ("Cannot write " + sharedFile.getFullPathName() + "; settings are kept in "
                              + own.getFullPathName());
    return own;
}

//==============================================================================
OstrelSettingsFile::OstrelSettingsFile (const juce::File& fileToUse, bool mayWriteToFile)
    : juce::PropertiesFile (fileToUse, mayWriteToFile ? ostrelSettingsOptions() : readOnlyOptions()),
      mayWrite (mayWriteToFile)
{
}

OstrelSettingsFile::~OstrelSettingsFile()
{
    // The framework's own destructor would try once more, and fail without a word.
    if (! saveAndReport())
        setNeedsToBeSaved (false);
}

bool OstrelSettingsFile::saveAndReport()
{
    if (! needsToBeSaved())
        return true;

    if (! mayWrite)
    {
        juce::Logger::writeToLog ("The settings are not written to " + getFile().getFullPathName()
                                  + ", which holds a damaged file that could not be kept under another name:"
                                    " the settings of this run are not saved");
        return false;
    }

    if (save())
        return true;

    juce::Logger::writeToLog ("Cannot write the settings file " + getFile().getFullPathName() + ": "
                              + whyTheSettingsCannotBeWritten (getFile()) + ". The settings of this run are not saved");
    return false;
}

juce::String whyTheSettingsCannotBeWritten (const juce::File& file)
{
    if (file.isDirectory())
        return "it is a folder";

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
    {
        // The nearest part of the path that exists must be a folder.
        auto existing = folder;

        while (! existing.exists() && existing != existing.getParentDirectory())
            existing = existing.getParentDirectory();

        if (! existing.isDirectory())
            return existing.getFullPathName() + " is not a folder";

        const auto made = folder.createDirectory();

        if (made.failed())
            return made.getErrorMessage();
    }

    // The framework first writes a new file in the folder...
    const auto probe = folder.getNonexistentChildFile ("." + file.getFileName() + "-write-test", {}, false);
    const int descriptor = ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR);

    if (descriptor < 0)
        return systemText (errno);

    ::close (descriptor);
    ::unlink (probe.getFullPathName().toRawUTF8());

    // ...which then takes the place of the old one.
    if (file.exists() && ! mayWriteTo (file))
        return systemText (errno);

    return "the system gave no reason (is the disk full?)";
}

std::unique_ptr<OstrelSettingsFile> openOstrelSettingsFile (const juce::File& sharedFolder, const juce::File& ownFolder)
{
    const auto sharedFile = sharedFolder.getChildFile (settingsFileName);
    const auto file = locateOstrelSettingsFile (sharedFolder, ownFolder);
    const bool isNew = holdsNothing (file);
    bool mayWrite = true;

    if (const auto damage = damageOf (file); damage.isNotEmpty())
        mayWrite = keepDamagedFile (file, damage);

    // Made when missing (with any missing folders), as at a first start; a folder that cannot
    // be made shows when the settings are written.
    if (mayWrite)
        file.create();

    auto settings = std::make_unique<OstrelSettingsFile> (file, mayWrite);

    // A user who cannot write the shared file starts from what an administrator prepared there.
    if (file != sharedFile && isNew)
        startFromSharedSettings (*settings, sharedFile);

    return settings;
}
