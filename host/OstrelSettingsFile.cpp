#include "OstrelSettingsFile.h"
#include "XmlTextGuard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

    bool isOneOfOurGroups (gid_t group)
    {
        if (group == ::getegid())
            return true;

        const int count = ::getgroups (0, nullptr);

        if (count <= 0)
            return false;

        std::vector<gid_t> groups ((size_t) count);
        const int got = ::getgroups (count, groups.data());

        return got > 0 && std::find (groups.begin(), groups.begin() + got, group) != groups.begin() + got;
    }

    /** 0 when this process may write `fileOrFolder` (a folder: make new files in it), else the
        system's error number for the refusal.

        The system's own answer comes first: it knows a read-only mount and an immutable file, for
        root too (the framework's write-access check says yes to root whatever they say). Root
        then passes every permission bit, so a settings file of mode 0444 or a folder of mode 0555
        would be written all the same, and a file that belongs to another user would be replaced
        by one of root's: for root the bits are read as they stand for its user and groups, as
        the system reads them for everyone else. */
    int writeRefusal (const juce::File& fileOrFolder)
    {
        const auto path = fileOrFolder.getFullPathName().toStdString();

        if (::access (path.c_str(), W_OK) != 0)
            return errno;

        if (::geteuid() != 0)
            return 0;

        struct stat info {};

        if (::stat (path.c_str(), &info) != 0)
            return errno;

        const mode_t writeBit = info.st_uid == ::geteuid()     ? S_IWUSR
                              : isOneOfOurGroups (info.st_gid) ? S_IWGRP
                                                               : S_IWOTH;

        return (info.st_mode & writeBit) != 0 ? 0 : EACCES;
    }

    /** False when the settings must not be written to `file` now: its folder takes no new files
        or the file cannot be replaced. A folder that is not there yet is left to the save, which
        makes it or says why not. */
    bool mayBeWritten (const juce::File& file)
    {
        const auto folder = file.getParentDirectory();

        if (! folder.isDirectory())
            return true;

        return writeRefusal (folder) == 0 && (! file.exists() || writeRefusal (file) == 0);
    }

    //==============================================================================
    // A settings file may be a symbolic link (to a file kept with other configuration, say): it
    // is read through the link, and written where the link leads, so that the link stays a link
    // and the file it leads to gets the settings. The framework replaces the file it writes with
    // a new one, which at the link's own path would put a plain file in the link's place.

    /** Where the links from a path lead. */
    struct LinkEnd
    {
        juce::File file;           // the file at the end of the links; the path itself when it is no link, or leads nowhere
        bool throughLink = false;  // the path is a link
        juce::String problem;      // not empty: the links lead to no file (a loop, a link that cannot be read)
    };

    constexpr int maxLinksFollowed = 40;   // as many as the system follows in one path

    LinkEnd followLinks (const juce::File& path)
    {
        LinkEnd end { path, false, {} };

        for (int followed = 0; followed <= maxLinksFollowed; ++followed)
        {
            const auto current = end.file.getFullPathName().toStdString();
            struct stat info {};

            if (::lstat (current.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
                return end;

            std::vector<char> target ((size_t) PATH_MAX + 1);
            const auto length = ::readlink (current.c_str(), target.data(), target.size());

            if (length <= 0 || (size_t) length >= target.size())
                return { path, true, "is a link that cannot be read ("
                                         + systemText (length < 0 ? errno : ENAMETOOLONG) + ")" };

            // A relative link leads from the folder it is in, as the system takes it, even where
            // that folder was itself reached through a link.
            auto folder = end.file.getParentDirectory();

            if (char* real = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr))
            {
                folder = juce::File (juce::String::fromUTF8 (real));
                std::free (real);
            }

            end.file = folder.getChildFile (juce::String::fromUTF8 (target.data(), (int) length));
            end.throughLink = true;
        }

        return { path, true, "is a link that leads round in a loop" };
    }

    /** Why an OstrelSettingsFile for `file` must not write it; empty when it may. */
    juce::String whyNotToWrite (const juce::File& file, const juce::String& givenReason)
    {
        if (givenReason.isNotEmpty())
            return givenReason;

        return followLinks (file).problem;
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
        its place is free for this run's settings. `startingPoint` names the settings the run
        starts from instead. */
    bool keepDamagedFile (const juce::File& file, const juce::String& damage, const juce::String& startingPoint)
    {
        const auto stem = file.getFileName() + ".damaged-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

        // A folder that takes no new names from this user, root included.
        int error = writeRefusal (file.getParentDirectory());

        if (error == 0)
            error = EEXIST;

        for (int n = 1; n <= 100 && error == EEXIST; ++n)
        {
            const auto kept = file.getSiblingFile (n == 1 ? stem : stem + "-" + juce::String (n));
            error = moveWithoutReplacing (file, kept);

            if (error == 0)
            {
                juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " is damaged (" + damage
                                          + "): it is kept as " + kept.getFullPathName()
                                          + ", and this run starts from " + startingPoint);
                return true;
            }
        }

        juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " is damaged (" + damage
                                  + ") and cannot be kept under another name (" + systemText (error)
                                  + "): this run starts from " + startingPoint + " and will not write over it");
        return false;
    }

    /** True when the shared file holds settings that a user's own file can start from. */
    bool holdsSharedSettings (const juce::File& sharedFile)
    {
        return ! holdsNothing (sharedFile) && damageOf (sharedFile).isEmpty();
    }

    /** Gives `settings` the keys of the shared file; `announce` false when the log has already
        said that the run starts from them. */
    void startFromSharedSettings (juce::PropertiesFile& settings, const juce::File& sharedFile, bool announce)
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

        if (announce)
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
    const auto end = followLinks (sharedFile);

    // The framework writes the settings into a new file in the folder, which then takes the old
    // file's place: the folder must take new files, and the old file must be replaceable. Behind
    // a link, that is the folder and the file the link leads to.
    juce::String whyNot;

    if (! makeSharedFolder (sharedFolder))
        whyNot = "its folder cannot be made";
    else if (end.problem.isNotEmpty())
        whyNot = "it " + end.problem;
    else if (const int folderRefusal = writeRefusal (end.file.getParentDirectory()); folderRefusal != 0)
        whyNot = (end.throughLink ? "the folder of " + end.file.getFullPathName() + ", to which it leads: " : juce::String())
                  + systemText (folderRefusal);
    else if (const int fileRefusal = end.file.exists() ? writeRefusal (end.file) : 0; fileRefusal != 0)
        whyNot = (end.throughLink ? end.file.getFullPathName() + ", to which it leads: " : juce::String())
                  + systemText (fileRefusal);

    if (whyNot.isEmpty())
        return end.file;

    const auto own = ownFolder.getChildFile (settingsFileName);

    juce::Logger::writeToLog ("Cannot write " + sharedFile.getFullPathName() + " (" + whyNot + "); settings are kept in "
                              + own.getFullPathName());
    return own;
}

//==============================================================================
OstrelSettingsFile::OstrelSettingsFile (const juce::File& fileToUse, const juce::String& reasonNotToWrite,
                                        bool readContents)
    // A file that must not be read is not handed to the framework at all, whose reader would
    // otherwise parse it (and a file nested deeply enough would exhaust the stack).
    : juce::PropertiesFile (readContents ? followLinks (fileToUse).file : juce::File(),
                            whyNotToWrite (fileToUse, reasonNotToWrite).isEmpty() ? ostrelSettingsOptions() : readOnlyOptions()),
      whyNotWritten (readContents ? whyNotToWrite (fileToUse, reasonNotToWrite)
                                  : (reasonNotToWrite.isNotEmpty() ? reasonNotToWrite : juce::String ("is not read"))),
      namedFile (followLinks (fileToUse).file)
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

    if (whyNotWritten.isNotEmpty())
    {
        juce::Logger::writeToLog ("The settings are not written to " + namedFile.getFullPathName()
                                  + ", which " + whyNotWritten + ": the settings of this run are not saved");
        return false;
    }

    // The framework would write a file or folder that only root's privileges let it write.
    if (mayBeWritten (getFile()) && save())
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

    if (const int refusal = writeRefusal (folder); refusal != 0)
        return systemText (refusal);

    // The framework first writes a new file in the folder...
    const auto probe = folder.getNonexistentChildFile ("." + file.getFileName() + "-write-test", {}, false);
    const int descriptor = ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                   S_IRUSR | S_IWUSR);

    if (descriptor < 0)
        return systemText (errno);

    ::close (descriptor);
    ::unlink (probe.getFullPathName().toRawUTF8());

    // ...which then takes the place of the old one.
    if (file.exists())
        if (const int refusal = writeRefusal (file); refusal != 0)
            return systemText (refusal);

    return "the system gave no reason (is the disk full?)";
}

std::unique_ptr<OstrelSettingsFile> openOstrelSettingsFile (const juce::File& sharedFolder, const juce::File& ownFolder)
{
    const auto sharedPath = sharedFolder.getChildFile (settingsFileName);
    const auto sharedFile = followLinks (sharedPath).file;
    const auto located = locateOstrelSettingsFile (sharedFolder, ownFolder);
    const bool isOwn = located != sharedFile;

    // The path as the user knows it, and the file its links lead to, which is read and written.
    const auto path = isOwn ? located : sharedPath;
    const auto end = followLinks (path);
    const auto file = end.file;

    const bool fromShared = isOwn && holdsSharedSettings (sharedFile);
    const auto startingPoint = fromShared ? "the settings in " + sharedFile.getFullPathName()
                                          : juce::String ("the default settings");
    bool startsAnew = holdsNothing (file);
    bool announceStart = true;
    juce::String whyNotWritten;
    bool readContents = true;

    if (end.problem.isNotEmpty())
    {
        // Left as it is: the links hold nothing of the user's, and which of them is wrong is not
        // for the meter to guess.
        whyNotWritten = end.problem;
        juce::Logger::writeToLog ("The settings file " + path.getFullPathName() + " " + end.problem
                                  + ": this run starts from " + startingPoint + " and its settings are not saved");
        announceStart = false;
    }
    else if (end.throughLink && ! file.exists())
    {
        // A link to a file that is not there yet: the file is made where the link leads, but
        // no missing folder is made there (a disk that is not mounted, say).
        if (file.getParentDirectory().isDirectory())
        {
            juce::Logger::writeToLog ("The settings file " + path.getFullPathName() + " is a link to "
                                      + file.getFullPathName() + ", which does not exist: the settings are written there");
        }
        else
        {
            whyNotWritten = "is a link to " + file.getFullPathName() + ", whose folder does not exist";
            juce::Logger::writeToLog ("The settings file " + path.getFullPathName() + " " + whyNotWritten
                                      + ": this run starts from " + startingPoint + " and its settings are not saved");
            announceStart = false;
        }
    }
    else if (const auto damage = damageOf (file); damage.isNotEmpty())
    {
        // A user's own file that is damaged gives way to the shared settings, as a new one does.
        // One left in place is not read either: its contents could be anything.
        if (! keepDamagedFile (file, damage, startingPoint))
        {
            whyNotWritten = "holds a damaged file that could not be kept under another name";
            readContents = false;
        }

        startsAnew = true;
        announceStart = false;
    }

    // Made when missing (with any missing folders), as at a first start; a folder that cannot
    // be made or written shows when the settings are written.
    if (whyNotWritten.isEmpty() && mayBeWritten (file))
        file.create();

    auto settings = std::make_unique<OstrelSettingsFile> (path, whyNotWritten, readContents);

    // A user who cannot write the shared file starts from what an administrator prepared there.
    if (isOwn && startsAnew)
        startFromSharedSettings (*settings, sharedFile, announceStart);

    return settings;
}
