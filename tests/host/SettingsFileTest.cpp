// The settings file's options and where it lives: the shared folder when it can be made and
// written (made readable by everyone and writable only by its owner, whatever the umask), the
// user's own settings folder otherwise, with a line in the log; a damaged file kept aside, a file
// that cannot be written reported, and a user's new or damaged file started from the shared one;
// a file that is a symbolic link written where the link leads; permission bits honoured for root.
// The tests run as root on CI and here, and as an ordinary user on a developer's machine.

#include "HostTestSupport.h"
#include "OstrelSettingsFile.h"
#include "ReadOnlyPath.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    class SettingsFileLocation : public ::testing::Test
    {
    protected:
        testsupport::TemporaryFolder temporary { "ostrel-settings-test" };
        const juce::File root = temporary.getFile();
        hosttest::LogCapture log;
    };

    mode_t permissionsOf (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }
}

TEST (SettingsFileOptions, AreTheApplicationsAndOtherwiseTheFrameworksDefaults)
{
    const auto options = ostrelSettingsOptions();
    const juce::PropertiesFile::Options defaults;

    EXPECT_EQ (options.applicationName, "Ostrel");
    EXPECT_TRUE (options.commonToAllUsers);
    EXPECT_TRUE (options.ignoreCaseOfKeyNames);

    EXPECT_EQ (options.filenameSuffix, defaults.filenameSuffix);
    EXPECT_EQ (options.folderName, defaults.folderName);
    EXPECT_EQ (options.osxLibrarySubFolder, defaults.osxLibrarySubFolder);
    EXPECT_EQ (options.doNotSave, defaults.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.processLock, nullptr);
}

TEST (SettingsFileOptions, FindKeysWhateverTheirCaseInTheFile)
{
    const juce::TemporaryFile temporary (".prefs");
    temporary.getFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                         "  <VALUE name=\"WINDOWX\" val=\"220\"/>\n  <VALUE name=\"WindowY\" val=\"140\"/>\n"
                                         "</PROPERTIES>\n");

    juce::PropertiesFile settings (temporary.getFile(), ostrelSettingsOptions());

    EXPECT_EQ (settings.getIntValue ("windowX", -100), 220);
    EXPECT_EQ (settings.getIntValue ("windowY", -100), 140);
}

TEST_F (SettingsFileLocation, AMissingSharedFolderIsMadeNotWorldWritableWhateverTheUmask)
{
    const auto shared = root.getChildFile ("lib").getChildFile ("Vexamo");
    const auto oldMask = ::umask (0);
    const auto file = locateOstrelSettingsFile (shared);
    ::umask (oldMask);

    EXPECT_EQ (file, shared.getChildFile ("Ostrel.prefs"));
    ASSERT_TRUE (shared.isDirectory());
    EXPECT_EQ (permissionsOf (shared), (mode_t) 0755);
    EXPECT_FALSE (file.exists()) << "the application creates the file itself";
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

TEST_F (SettingsFileLocation, AnExistingSharedFolderIsUsedAsItIs)
{
    const auto shared = root.getChildFile ("Vexamo");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (shared.getChildFile ("Ostrel.prefs").create());

    EXPECT_EQ (locateOstrelSettingsFile (shared), shared.getChildFile ("Ostrel.prefs"));
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

TEST_F (SettingsFileLocation, AFolderThatCannotBeMadeGivesTheUsersOwnFolderAndSaysSo)
{
    // A plain file where the folder's parent should be: no one can make the folder there.
    ASSERT_TRUE (root.getChildFile ("lib").create());
    const auto shared = root.getChildFile ("lib").getChildFile ("Vexamo");

    const auto file = locateOstrelSettingsFile (shared);

    const auto own = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Vexamo").getChildFile ("Ostrel.prefs");
    EXPECT_EQ (file, own);
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains (shared.getChildFile ("Ostrel.prefs").getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains (own.getFullPathName())) << log.lines[0];
}

//==============================================================================
// A file that holds something other than settings is moved aside, never lost, and the run starts
// from the defaults.

namespace
{
    const char* const preparedSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                         "  <VALUE name=\"windowX\" val=\"220\"/>\n  <VALUE name=\"windowY\" val=\"140\"/>\n"
                                         "</PROPERTIES>\n";

    juce::MemoryBlock randomBytes()
    {
        juce::Random random (1234);
        juce::MemoryBlock bytes (300);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);

        return bytes;
    }

    juce::Array<juce::File> keptCopies (const juce::File& folder)
    {
        auto copies = folder.findChildFiles (juce::File::findFiles, false, "Ostrel.prefs.damaged-*");
        copies.sort();
        return copies;
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Settings whose elements nest `levels` deep inside a value: as elements of the file, or
        escaped in a value's text (an audio set-up is parsed again from that text when used). */
    juce::MemoryBlock nestedSettings (int levels, bool escaped)
    {
        const juce::String open (escaped ? "&lt;a&gt;" : "<a>"), close (escaped ? "&lt;/a&gt;" : "</a>");
        juce::MemoryOutputStream out;
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"220\"/>\n"
            << (escaped ? "  <VALUE name=\"audioSetup\" val=\"" : "  <VALUE name=\"audioSetup\">");

        for (int i = 0; i < levels; ++i)
            out << open;

        for (int i = 0; i < levels; ++i)
            out << close;

        out << (escaped ? "\"/>\n" : "</VALUE>\n") << "</PROPERTIES>\n";
        return out.getMemoryBlock();
    }

    const char* deeplyNestedSettingsText()
    {
        static const auto text = nestedSettings (50000, false).toString();
        return text.toRawUTF8();
    }

    /** Writes the text as it stands (the framework would write CR LF line ends). */
    bool writeText (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithText (text, false, false, "\n");
    }

    /** A file where no one can make a folder: its parent is a plain file. */
    juce::File uncreatableFolder (const juce::File& root)
    {
        root.getChildFile ("plain-file").create();
        return root.getChildFile ("plain-file").getChildFile ("Vexamo");
    }
}

struct DamagedCase
{
    const char* name;
    juce::MemoryBlock contents;
};

class DamagedSettingsFile : public SettingsFileLocation, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P (DamagedSettingsFile, IsKeptBesideItAndTheRunStartsFromTheDefaults)
{
    const auto shared = root.getChildFile ("Vexamo");
    const auto file = shared.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (file.replaceWithData (GetParam().contents.getData(), GetParam().contents.getSize()));

    auto settings = openOstrelSettingsFile (shared, root.getChildFile ("own"));

    EXPECT_EQ (settings->getFile(), file);
    EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty()) << "every key at its default";

    const auto kept = keptCopies (shared);
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (bytesOf (kept[0]), GetParam().contents) << "the damaged file, byte for byte";
    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[0].contains (file.getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains (kept[0].getFullPathName())) << log.lines[0];

    // The run's settings go to the file's own name; the kept copy stays as it was.
    settings->setValue ("windowX", 300);
    settings.reset();

    EXPECT_EQ (juce::PropertiesFile (file, ostrelSettingsOptions()).getIntValue ("windowX"), 300);
    EXPECT_EQ (bytesOf (kept[0]), GetParam().contents);
    EXPECT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedSettingsFile,
    ::testing::Values (DamagedCase { "CutOffXml", juce::MemoryBlock (preparedSettings, 90) },
                       DamagedCase { "RandomBytes", randomBytes() },
                       DamagedCase { "AnotherXmlDocument", juce::MemoryBlock ("<DEVICESETUP deviceType=\"JACK\"/>", 32) },
                       // Nested so deep that parsing it would overflow the stack: never parsed.
                       DamagedCase { "FiftyThousandNestedElements", nestedSettings (50000, false) },
                       DamagedCase { "AValueNestedFiftyThousandDeep", nestedSettings (50000, true) }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SettingsFileLocation, ASecondDamagedFileNeverReplacesAnEarlierKeptCopy)
{
    const auto shared = root.getChildFile ("Vexamo");
    const auto file = shared.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());

    // Two damaged files within the same second get two names.
    ASSERT_TRUE (writeText (file, "<PROPERTIES><VALUE name=\"windowX\""));
    openOstrelSettingsFile (shared, root.getChildFile ("own")).reset();
    ASSERT_TRUE (writeText (file, "not settings either"));
    openOstrelSettingsFile (shared, root.getChildFile ("own")).reset();

    const auto kept = keptCopies (shared);
    ASSERT_EQ (kept.size(), 2);
    juce::StringArray contents { kept[0].loadFileAsString(), kept[1].loadFileAsString() };
    contents.sort (false);
    EXPECT_EQ (contents, juce::StringArray ({ "<PROPERTIES><VALUE name=\"windowX\"", "not settings either" }));
}

TEST_F (SettingsFileLocation, TheEmptyFileOfAFirstStartIsNotDamaged)
{
    const auto shared = root.getChildFile ("Vexamo");
    ASSERT_TRUE (shared.getChildFile ("Ostrel.prefs").create());

    auto settings = openOstrelSettingsFile (shared, root.getChildFile ("own"));

    EXPECT_TRUE (keptCopies (shared).isEmpty());
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

TEST_F (SettingsFileLocation, AFileAsTheApplicationWritesItIsNotDamaged)
{
    // The deepest the application nests: a device set-up with MIDI inputs inside its value.
    const auto shared = root.getChildFile ("Vexamo");
    const auto file = shared.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());
    const auto setup = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\">"
                                       "<MIDIINPUT name=\"a\"/><MIDIINPUT name=\"b\"/></DEVICESETUP>");

    {
        juce::PropertiesFile written (file, ostrelSettingsOptions());
        written.setValue ("windowX", 220);
        written.setValue ("audioSetup", setup.get());
        written.setValue ("filterState", "1234.VMjLgfCAAAA");
        ASSERT_TRUE (written.save());
    }

    const auto contents = bytesOf (file);
    auto settings = openOstrelSettingsFile (shared, root.getChildFile ("own"));

    EXPECT_EQ (settings->getIntValue ("windowX"), 220);
    ASSERT_NE (settings->getXmlValue ("audioSetup"), nullptr);
    EXPECT_EQ (settings->getXmlValue ("audioSetup")->getNumChildElements(), 2);
    EXPECT_EQ (bytesOf (file), contents);
    EXPECT_TRUE (keptCopies (shared).isEmpty());
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

TEST_F (SettingsFileLocation, ADamagedFileThatCannotBeMovedIsNeverWrittenOver)
{
    // The shared folder cannot be made, so the user's own file is used, in a folder that takes
    // no new names.
    const auto own = root.getChildFile ("own");
    const auto file = own.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (writeText (file, "<PROPERTIES><VALUE"));
    const hosttest::ReadOnlyPath readOnly (own);

    if (! readOnly.holds())
        GTEST_SKIP() << readOnly.whyNot();

    auto settings = openOstrelSettingsFile (uncreatableFolder (root), own);
    EXPECT_EQ (settings->getFile(), juce::File()) << "a damaged file left in place is not even read";
    EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
    settings->setValue ("windowX", 300);
    settings.reset();

    EXPECT_EQ (file.loadFileAsString(), "<PROPERTIES><VALUE");
    EXPECT_TRUE (keptCopies (own).isEmpty());
    ASSERT_EQ (log.lines.size(), 3) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[1].contains (file.getFullPathName()) && log.lines[1].contains (readOnly.reason())) << log.lines[1];
    EXPECT_TRUE (log.lines[2].contains ("not saved")) << log.lines[2];
}

//==============================================================================
// Settings that cannot be written at the end of the run are reported with the path and the
// system's reason, for root too (whom permission bits do not stop).

struct UnwritableCase
{
    const char* name;
    bool folderReadOnly;   // else the file itself
};

class UnwritableSettingsFile : public SettingsFileLocation, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P (UnwritableSettingsFile, SaysSoInTheLogWithThePathAndTheReason)
{
    const auto file = root.getChildFile ("Vexamo").getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeText (file, preparedSettings));

    auto settings = std::make_unique<OstrelSettingsFile> (file);
    EXPECT_EQ (settings->getIntValue ("windowX"), 220);

    const hosttest::ReadOnlyPath readOnly (GetParam().folderReadOnly ? file.getParentDirectory() : file);

    if (! readOnly.holds())
        GTEST_SKIP() << readOnly.whyNot();

    settings->setValue ("windowX", 300);
    settings.reset();

    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[0].contains (file.getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains (readOnly.reason())) << log.lines[0];
    EXPECT_EQ (file.loadFileAsString(), preparedSettings) << "the file is as it was";
}

INSTANTIATE_TEST_SUITE_P (Cases, UnwritableSettingsFile,
    ::testing::Values (UnwritableCase { "ReadOnlyFolder", true }, UnwritableCase { "ReadOnlyFile", false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SettingsFileLocation, AFolderThatCannotBeMadeAtTheEndIsReported)
{
    const auto file = uncreatableFolder (root).getChildFile ("Ostrel.prefs");

    auto settings = std::make_unique<OstrelSettingsFile> (file);
    settings->setValue ("windowX", 300);
    EXPECT_FALSE (settings->saveAndReport());

    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[0].contains (file.getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains (root.getChildFile ("plain-file").getFullPathName() + " is not a folder")) << log.lines[0];

    settings.reset();
    EXPECT_EQ (log.lines.size(), 2) << "reported again when the run ends";
}

TEST_F (SettingsFileLocation, NothingIsReportedWhenNothingChanged)
{
    auto settings = std::make_unique<OstrelSettingsFile> (uncreatableFolder (root).getChildFile ("Ostrel.prefs"));
    settings.reset();

    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

//==============================================================================
// A user who cannot write the shared folder starts, in a new file of their own, from the
// settings an administrator prepared there.

struct OwnFileCase
{
    const char* name;
    const char* sharedContents;
    const char* ownContents;   // null: no file yet
    int expectedWindowX;       // -1: the key is missing
};

class UsersOwnFile : public SettingsFileLocation, public ::testing::WithParamInterface<OwnFileCase> {};

TEST_P (UsersOwnFile, StartsFromTheSharedSettingsOnlyWhenItIsNew)
{
    const auto& c = GetParam();
    const auto shared = root.getChildFile ("Vexamo");
    const auto own = root.getChildFile ("home").getChildFile ("Vexamo");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (writeText (shared.getChildFile ("Ostrel.prefs"), c.sharedContents));

    if (c.ownContents != nullptr)
    {
        ASSERT_TRUE (own.getChildFile ("Ostrel.prefs").create());
        ASSERT_TRUE (writeText (own.getChildFile ("Ostrel.prefs"), c.ownContents));
    }

    const hosttest::ReadOnlyPath readOnly (shared);

    if (! readOnly.holds())
        GTEST_SKIP() << readOnly.whyNot();

    auto settings = openOstrelSettingsFile (shared, own);
    ASSERT_EQ (settings->getFile(), own.getChildFile ("Ostrel.prefs"));
    EXPECT_TRUE (log.lines[0].contains ("Cannot write " + shared.getChildFile ("Ostrel.prefs").getFullPathName())) << log.lines[0];

    if (c.expectedWindowX < 0)
    {
        EXPECT_FALSE (settings->containsKey ("windowX"));
    }
    else
    {
        EXPECT_EQ (settings->getIntValue ("windowX"), c.expectedWindowX);
    }

    // What the user's run ends with is written to their own file; the shared one is untouched.
    settings.reset();

    if (c.expectedWindowX >= 0)
    {
        EXPECT_EQ (juce::PropertiesFile (own.getChildFile ("Ostrel.prefs"), ostrelSettingsOptions()).getIntValue ("windowX"),
                   c.expectedWindowX);
    }

    EXPECT_EQ (shared.getChildFile ("Ostrel.prefs").loadFileAsString(), c.sharedContents);
    EXPECT_TRUE (keptCopies (shared).isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Cases, UsersOwnFile,
    ::testing::Values (OwnFileCase { "NoOwnFileYet", preparedSettings, nullptr, 220 },
                       OwnFileCase { "EmptyOwnFile", preparedSettings, "", 220 },
                       OwnFileCase { "OwnFileWithSettings", preparedSettings,
                                     "<PROPERTIES><VALUE name=\"windowX\" val=\"80\"/></PROPERTIES>", 80 },
                       OwnFileCase { "DamagedSharedFile", "<PROPERTIES><VALUE", nullptr, -1 },
                       OwnFileCase { "DeeplyNestedSharedFile", deeplyNestedSettingsText(), nullptr, -1 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A settings file that is a symbolic link is read and written where the link leads, and the link
// stays a link. A link that leads nowhere is logged and left as it is, and nothing is lost.

namespace
{
    bool isLink (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    juce::String linkText (const juce::File& file)
    {
        char text[4096] {};
        const auto length = ::readlink (file.getFullPathName().toRawUTF8(), text, sizeof (text) - 1);
        return length > 0 ? juce::String::fromUTF8 (text, (int) length) : juce::String();
    }

    int savedWindowX (const juce::File& file)
    {
        return juce::PropertiesFile (file, ostrelSettingsOptions()).getIntValue ("windowX", -1);
    }

    const char* const sharedSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"windowX\" val=\"150\"/>\n  <VALUE name=\"windowY\" val=\"90\"/>\n"
                                       "</PROPERTIES>\n";
}

struct LinkCase
{
    const char* name;
    /** Links to make: the path under the test's folder, and the link's text ("{root}" stands
        for the test's folder). */
    std::vector<std::pair<const char*, const char*>> links;
    /** The shared folder holds settings (windowX 150) and is read-only: the user's own file is used. */
    bool sharedReadOnly;
    int windowXAtStart;      // -1: no key
    const char* savedIn;     // where the run's settings end up, under the test's folder; null: nowhere
    const char* logged;      // words in the log; null: the log stays empty
};

class SettingsFileLink : public SettingsFileLocation, public ::testing::WithParamInterface<LinkCase> {};

TEST_P (SettingsFileLink, IsReadAndWrittenWhereItLeadsAndStaysALink)
{
    const auto& c = GetParam();
    const auto shared = root.getChildFile ("Vexamo");
    const auto own = root.getChildFile ("own");
    const auto real = root.getChildFile ("etc/ostrel/real.prefs");

    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (root.getChildFile ("var/Vexamo").createDirectory());
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (writeText (real, preparedSettings));

    for (const auto& [path, text] : c.links)
    {
        const auto link = root.getChildFile (path);
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        const auto target = juce::String (text).replace ("{root}", root.getFullPathName());
        ASSERT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << path;
    }

    if (! shared.exists())
    {
        ASSERT_TRUE (shared.createDirectory());
    }

    if (c.sharedReadOnly)
    {
        ASSERT_TRUE (writeText (shared.getChildFile ("Ostrel.prefs"), sharedSettings));
    }

    const hosttest::ScopedPermissions readOnlyShared (shared, c.sharedReadOnly ? 0555 : 0755);

    {
        auto settings = openOstrelSettingsFile (shared, own);
        EXPECT_EQ (settings->getIntValue ("windowX", -1), c.windowXAtStart);
        settings->setValue ("windowX", 300);
    }

    if (c.logged == nullptr)
    {
        EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    }
    else
    {
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.logged)) << log.lines.joinIntoString ("\n");
    }

    // Every link is as it was.
    for (const auto& [path, text] : c.links)
    {
        EXPECT_TRUE (isLink (root.getChildFile (path))) << path;
        EXPECT_EQ (linkText (root.getChildFile (path)), juce::String (text).replace ("{root}", root.getFullPathName())) << path;
    }

    if (c.savedIn != nullptr)
    {
        EXPECT_EQ (savedWindowX (root.getChildFile (c.savedIn)), 300);

        // Only the run's change: the file's other keys are kept.
        if (c.windowXAtStart == 220)
        {
            EXPECT_EQ (juce::PropertiesFile (root.getChildFile (c.savedIn), ostrelSettingsOptions()).getIntValue ("windowY"), 140);
        }
    }
    else
    {
        EXPECT_TRUE (log.lines[log.lines.size() - 1].contains ("not saved")) << log.lines.joinIntoString ("\n");
    }

    if (c.savedIn == nullptr || juce::String (c.savedIn) != "etc/ostrel/real.prefs")
    {
        EXPECT_EQ (real.loadFileAsString(), preparedSettings) << "the file a link leads to, untouched";
    }

    if (c.sharedReadOnly)
    {
        EXPECT_EQ (shared.getChildFile ("Ostrel.prefs").loadFileAsString(), sharedSettings);
    }

    // No folder is made where a link leads into nothing, and nothing is left beside the files.
    EXPECT_FALSE (root.getChildFile ("mnt").exists());
    EXPECT_EQ (real.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                                "*temp*"), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileLink,
    ::testing::Values (
        LinkCase { "AbsoluteLink", { { "Vexamo/Ostrel.prefs", "{root}/etc/ostrel/real.prefs" } },
                   false, 220, "etc/ostrel/real.prefs", nullptr },
        LinkCase { "RelativeLink", { { "Vexamo/Ostrel.prefs", "../etc/ostrel/real.prefs" } },
                   false, 220, "etc/ostrel/real.prefs", nullptr },
        LinkCase { "ChainOfLinks", { { "Vexamo/Ostrel.prefs", "../etc/ostrel/step.prefs" }, { "etc/ostrel/step.prefs", "real.prefs" } },
                   false, 220, "etc/ostrel/real.prefs", nullptr },
        // The relative link is taken from the folder the shared folder's link leads to.
        LinkCase { "RelativeLinkInALinkedFolder", { { "Vexamo", "var/Vexamo" }, { "var/Vexamo/Ostrel.prefs", "../../etc/ostrel/real.prefs" } },
                   false, 220, "etc/ostrel/real.prefs", nullptr },
        LinkCase { "UsersOwnFileIsALink", { { "own/Ostrel.prefs", "../etc/ostrel/real.prefs" } },
                   true, 220, "etc/ostrel/real.prefs", "Cannot write" },
        // A link to a file not there yet: the file is made where it leads.
        LinkCase { "LinkToAFileNotThereYet", { { "Vexamo/Ostrel.prefs", "../etc/ostrel/new.prefs" } },
                   false, -1, "etc/ostrel/new.prefs", "which does not exist: the settings are written there" },
        LinkCase { "LinkIntoAMissingFolder", { { "Vexamo/Ostrel.prefs", "../mnt/usb/Ostrel.prefs" } },
                   false, -1, "own/Ostrel.prefs", "No such file or directory" },
        LinkCase { "LinksInALoop", { { "Vexamo/Ostrel.prefs", "other.prefs" }, { "Vexamo/other.prefs", "Ostrel.prefs" } },
                   false, -1, "own/Ostrel.prefs", "leads round in a loop" },
        // A user's own file that leads nowhere: the run starts from the shared settings and its
        // own are not saved, with a word in the log.
        LinkCase { "UsersOwnFileLinksToItself", { { "own/Ostrel.prefs", "Ostrel.prefs" } },
                   true, 150, nullptr, "leads round in a loop" },
        LinkCase { "UsersOwnFileLinksIntoAMissingFolder", { { "own/Ostrel.prefs", "../mnt/usb/Ostrel.prefs" } },
                   true, 150, nullptr, "whose folder does not exist" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (SettingsFileLocation, ADamagedFileBehindALinkIsKeptBesideItAndTheLinkStays)
{
    const auto shared = root.getChildFile ("Vexamo");
    const auto real = root.getChildFile ("etc").getChildFile ("real.prefs");
    const auto link = shared.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeText (real, "<PROPERTIES><VALUE"));
    ASSERT_EQ (::symlink ("../etc/real.prefs", link.getFullPathName().toRawUTF8()), 0);

    {
        auto settings = openOstrelSettingsFile (shared, root.getChildFile ("own"));
        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
        settings->setValue ("windowX", 300);
    }

    const auto kept = real.getParentDirectory().findChildFiles (juce::File::findFiles, false, "real.prefs.damaged-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), "<PROPERTIES><VALUE");
    EXPECT_TRUE (isLink (link));
    EXPECT_EQ (linkText (link), "../etc/real.prefs");
    EXPECT_EQ (savedWindowX (real), 300);
    EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "the link alone";
}

//==============================================================================
// A settings file or folder whose permission bits do not let the user write it sends the user to
// their own file, root too: the system lets root write whatever the bits say, so a file of mode
// 0444 would be rewritten (and come back 0644), a folder of mode 0555 written into, and another
// user's file become root's.

struct PermissionCase
{
    const char* name;
    bool folder;      // else the file
    mode_t mode;
    bool anotherOwner;
};

class SettingsReadOnlyByItsBits : public SettingsFileLocation, public ::testing::WithParamInterface<PermissionCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (shared.createDirectory());
        ASSERT_TRUE (writeText (file, preparedSettings));
    }

    /** Null when the case needs root (only root gives a file to another user). */
    std::unique_ptr<hosttest::ScopedPermissions> applyBits() const
    {
        const auto& c = GetParam();

        if (c.anotherOwner && ::geteuid() != 0)
            return {};

        const auto owner = c.anotherOwner ? (uid_t) 65534 : (uid_t) -1;
        const auto group = c.anotherOwner ? (gid_t) 65534 : (gid_t) -1;
        return std::make_unique<hosttest::ScopedPermissions> (c.folder ? shared : file, c.mode, owner, group);
    }

    struct stat statusOf (const juce::File& f) const
    {
        struct stat info {};
        ::stat (f.getFullPathName().toRawUTF8(), &info);
        return info;
    }

    const juce::File shared = root.getChildFile ("Vexamo");
    const juce::File file = shared.getChildFile ("Ostrel.prefs");
    const juce::File own = root.getChildFile ("home").getChildFile ("Vexamo");
};

TEST_P (SettingsReadOnlyByItsBits, SendsEveryoneToTheirOwnFile)
{
    const auto bits = applyBits();

    if (bits == nullptr || ! bits->holds())
        GTEST_SKIP() << "only root can give a file to another user";

    const auto before = statusOf (file);

    {
        auto settings = openOstrelSettingsFile (shared, own);
        EXPECT_EQ (settings->getFile(), own.getChildFile ("Ostrel.prefs"));
        EXPECT_EQ (settings->getIntValue ("windowX"), 220) << "a new own file starts from the shared one";
        settings->setValue ("windowX", 300);
    }

    ASSERT_GE (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("Cannot write " + file.getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains ("Permission denied")) << log.lines[0];

    EXPECT_EQ (savedWindowX (own.getChildFile ("Ostrel.prefs")), 300);

    // The shared file as it was: its contents, its mode, its owner, and nothing new beside it.
    const auto after = statusOf (file);
    EXPECT_EQ (file.loadFileAsString(), preparedSettings);
    EXPECT_EQ (after.st_ino, before.st_ino) << "not replaced by a new file";
    EXPECT_EQ (after.st_mode, before.st_mode);
    EXPECT_EQ (after.st_uid, before.st_uid);
    EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST_P (SettingsReadOnlyByItsBits, IsReportedWhenItBecomesSoDuringTheRun)
{
    auto settings = openOstrelSettingsFile (shared, own);
    ASSERT_EQ (settings->getFile(), file);
    settings->setValue ("windowX", 300);

    const auto bits = applyBits();

    if (bits == nullptr || ! bits->holds())
        GTEST_SKIP() << "only root can give a file to another user";

    const auto before = statusOf (file);
    settings.reset();

    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[0].contains (file.getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains ("Permission denied")) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains ("not saved")) << log.lines[0];
    EXPECT_EQ (file.loadFileAsString(), preparedSettings);
    EXPECT_EQ (statusOf (file).st_ino, before.st_ino);
    EXPECT_EQ (statusOf (file).st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsReadOnlyByItsBits,
    ::testing::Values (PermissionCase { "FileOfMode0444", false, 0444, false },
                       PermissionCase { "FolderOfMode0555", true, 0555, false },
                       PermissionCase { "FileOfAnotherUser", false, 0644, true },
                       PermissionCase { "FolderOfAnotherUser", true, 0755, true }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A user's own file that is damaged is moved aside, and the run starts from the shared settings,
// as a new own file does: not from the defaults, with which no channel reaches the meter.

class DamagedOwnFile : public SettingsFileLocation, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P (DamagedOwnFile, IsKeptAsideAndTheRunStartsFromTheSharedSettings)
{
    const auto shared = root.getChildFile ("Vexamo");
    const auto own = root.getChildFile ("home").getChildFile ("Vexamo");
    const auto ownFile = own.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (writeText (shared.getChildFile ("Ostrel.prefs"), preparedSettings));
    ASSERT_TRUE (ownFile.replaceWithData (GetParam().contents.getData(), GetParam().contents.getSize()));
    const hosttest::ScopedPermissions readOnlyShared (shared, 0555);

    {
        auto settings = openOstrelSettingsFile (shared, own);
        EXPECT_EQ (settings->getFile(), ownFile);
        EXPECT_EQ (settings->getIntValue ("windowX"), 220);
        EXPECT_EQ (settings->getIntValue ("windowY"), 140);
        settings->setValue ("windowX", 300);
    }

    const auto kept = keptCopies (own);
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (bytesOf (kept[0]), GetParam().contents);

    ASSERT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[1].contains (kept[0].getFullPathName())) << log.lines[1];
    EXPECT_TRUE (log.lines[1].contains ("starts from the settings in " + shared.getChildFile ("Ostrel.prefs").getFullPathName()))
        << log.lines[1];

    juce::PropertiesFile saved (ownFile, ostrelSettingsOptions());
    EXPECT_EQ (saved.getIntValue ("windowX"), 300);
    EXPECT_EQ (saved.getIntValue ("windowY"), 140);
    EXPECT_EQ (shared.getChildFile ("Ostrel.prefs").loadFileAsString(), preparedSettings);
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedOwnFile,
    ::testing::Values (DamagedCase { "CutOffXml", juce::MemoryBlock (preparedSettings, 90) },
                       DamagedCase { "RandomBytes", randomBytes() },
                       DamagedCase { "AnotherXmlDocument", juce::MemoryBlock ("<DEVICESETUP deviceType=\"JACK\"/>", 32) },
                       DamagedCase { "CutOffProperties", juce::MemoryBlock ("<PROPERTIES><VALUE", 18) },
                       DamagedCase { "FiftyThousandNestedElements", nestedSettings (50000, false) },
                       DamagedCase { "AValueNestedFiftyThousandDeep", nestedSettings (50000, true) }),
    [] (const auto& info) { return std::string (info.param.name); });

// One that cannot be moved aside is left as it is, never written over and never read either: its
// contents could be anything (a file nested fifty thousand deep would exhaust the reader's stack).
TEST_P (DamagedOwnFile, ThatCannotBeMovedIsNeitherReadNorWrittenOver)
{
    const auto shared = root.getChildFile ("Vexamo");
    const auto own = root.getChildFile ("home").getChildFile ("Vexamo");
    const auto ownFile = own.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (writeText (shared.getChildFile ("Ostrel.prefs"), preparedSettings));
    ASSERT_TRUE (ownFile.replaceWithData (GetParam().contents.getData(), GetParam().contents.getSize()));
    const hosttest::ScopedPermissions readOnlyShared (shared, 0555);
    const hosttest::ScopedPermissions readOnlyOwn (own, 0555);

    {
        auto settings = openOstrelSettingsFile (shared, own);
        settings->reload();   // as the application does

        juce::PropertiesFile sharedSettings (shared.getChildFile ("Ostrel.prefs"), juce::PropertiesFile::Options());
        EXPECT_EQ (settings->getAllProperties().getAllKeys(), sharedSettings.getAllProperties().getAllKeys());
        EXPECT_EQ (settings->getAllProperties().getAllValues(), sharedSettings.getAllProperties().getAllValues());
        settings->setValue ("windowX", 300);
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (ownFile.loadFileAsData (after));
    EXPECT_TRUE (after == GetParam().contents) << "never written over";
    EXPECT_TRUE (keptCopies (own).isEmpty());
    ASSERT_EQ (log.lines.size(), 3) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[1].contains ("Permission denied") && log.lines[1].contains ("settings in")) << log.lines[1];
    EXPECT_TRUE (log.lines[2].contains ("not saved") && log.lines[2].contains (ownFile.getFullPathName())) << log.lines[2];
}
