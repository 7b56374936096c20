// The main window on the application's settings file where that file is a symbolic link, or is a
// user's own file that is damaged: what the window restores, and what it leaves on disk at the end.

#include "ReadOnlyPath.h"
#include "WindowTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace windowtest;

namespace
{
    const juce::String sharedState = "<MYPLUGINSETTINGS MLThreshold=\"-12\" "
                                     "settingsInputLayout=\"2;3;0;1;5;4;\" settingsOutputLayout=\"0;1;2;3;4;5;\"/>";

    /** Settings as a previous run left them: the routing above, the test device, a position. */
    void writePreparedSettings (const juce::File& file)
    {
        juce::PropertiesFile settings (file, ostrelSettingsOptions());
        settings.setValue ("filterState", filterStateText (sharedState));
        settings.setValue ("audioSetup", juce::parseXML (setupXml ("Six channels")).get());
        settings.setValue ("windowX", 220);
        settings.setValue ("windowY", 140);
        ASSERT_TRUE (settings.save());
    }

    std::unique_ptr<juce::XmlElement> savedState (const juce::File& file)
    {
        return decodeFilterState (juce::PropertiesFile (file, ostrelSettingsOptions()).getValue ("filterState"));
    }
}

class SettingsFileBehindTheWindow : public WindowTest
{
protected:
    std::vector<int32_t> inputLayout()  { return { processor().inputStateVector, processor().inputStateVector + 6 }; }
    std::vector<int32_t> outputLayout() { return { processor().outputStateVector, processor().outputStateVector + 6 }; }

    testsupport::TemporaryFolder temporary { "ostrel-window-settings-file" };
    const juce::File root = temporary.getFile();
    const juce::File shared = root.getChildFile ("Vexamo");
    const juce::File own = root.getChildFile ("home").getChildFile ("Vexamo");
};

TEST_F (SettingsFileBehindTheWindow, ADamagedOwnFileGivesWayToTheSharedRouting)
{
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (own.createDirectory());
    writePreparedSettings (shared.getChildFile ("Ostrel.prefs"));
    const juce::String damaged = "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"80\"/>\n  <VALUE name=\"filterSt";
    ASSERT_TRUE (own.getChildFile ("Ostrel.prefs").replaceWithText (damaged, false, false, "\n"));
    const hosttest::ScopedPermissions readOnlyShared (shared, 0555);

    auto& w = makeWindow (openOstrelSettingsFile (shared, own));

    // The routing an administrator prepared reaches the meter, not the defaults' "no channel".
    EXPECT_EQ (inputLayout(), (std::vector<int32_t> { 2, 3, 0, 1, 5, 4 }));
    EXPECT_EQ (outputLayout(), (std::vector<int32_t> { 0, 1, 2, 3, 4, 5 }));
    ASSERT_NE (w.getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice()->getName(), "Six channels");

    window.reset();

    // The run's settings in the user's own file, the damaged one beside it, the shared one as it was.
    const auto state = savedState (own.getChildFile ("Ostrel.prefs"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("settingsInputLayout"), "2;3;0;1;5;4;");
    const auto kept = own.findChildFiles (juce::File::findFiles, false, "Ostrel.prefs.damaged-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
    EXPECT_EQ (shared.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST_F (SettingsFileBehindTheWindow, ALinkedFileGetsTheRunsSettingsAndStaysLinked)
{
    const auto real = root.getChildFile ("etc").getChildFile ("ostrel.prefs");
    const auto link = shared.getChildFile ("Ostrel.prefs");
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    writePreparedSettings (real);
    ASSERT_EQ (::symlink ("../etc/ostrel.prefs", link.getFullPathName().toRawUTF8()), 0);

    auto& w = makeWindow (openOstrelSettingsFile (shared, own));
    EXPECT_EQ (inputLayout(), (std::vector<int32_t> { 2, 3, 0, 1, 5, 4 }));

    w.setTopLeftPosition (260, 180);
    window.reset();

    struct stat info {};
    ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode)) << "the link is still a link";
    EXPECT_EQ (juce::PropertiesFile (real, ostrelSettingsOptions()).getIntValue ("windowX"), 260);
    EXPECT_NE (savedState (real), nullptr);
    EXPECT_FALSE (own.exists());
    EXPECT_FALSE (log.lines.joinIntoString ("\n").contains ("Ostrel.prefs")) << "nothing to report about the file: "
                                                                          << log.lines.joinIntoString ("\n");
}
