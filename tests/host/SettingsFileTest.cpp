// The settings file's options and where it lives: the shared folder when it can be made and
// written (made readable by everyone and writable only by its owner, whatever the umask), the
// user's own settings folder otherwise, with a line in the log.

#include "HostTestSupport.h"
#include "OstrelSettingsFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    class SettingsFileLocation : public ::testing::Test
    {
    protected:
        void TearDown() override { root.deleteRecursively(); }

        const juce::File root = juce::File::createTempFile ("ostrel-settings-test");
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
