#include "TARNjuce_StandaloneFilterWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The application: opens the one settings file of the machine and the main window. */
class OstrelStandaloneApplication : public juce::JUCEApplication
{
public:
    OstrelStandaloneApplication() = default;
    ~OstrelStandaloneApplication() override { mainWindow.reset(); }

    const juce::String getApplicationName() override { return "OstrelStandalone"; }
    const juce::String getApplicationVersion() override { return OSTREL_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Ostrel";
        options.commonToAllUsers = true;
        options.ignoreCaseOfKeyNames = true;

        const auto file = settingsFileLocation();
        file.create();

        settingsFile = new juce::PropertiesFile (file, options);
        settingsFile->reload();

        mainWindow = std::make_unique<TARNStandaloneFilterWindow> ("Ostrel", juce::Colours::black, settingsFile);
        mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, true);
        mainWindow->setColour (juce::DocumentWindow::textColourId, juce::Colours::white);
        mainWindow->setUsingNativeTitleBar (true);

        // The window fitted itself to the editor under the framework's own title bar and keeps
        // that outer size when it changes to the system's title bar, which would leave a margin
        // round the editor: fit it to the editor again.
        if (auto* filter = mainWindow->getFilter())
            if (auto* editor = filter->getActiveEditor())
                mainWindow->setContentComponentSize (editor->getWidth(), editor->getHeight());

        mainWindow->setTitleBarTextCentred (true);
        mainWindow->setVisible (true);
        mainWindow->setResizable (true, false);
    }

    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }

    /** "Ostrel.prefs" in the folder "Vexamo" of the machine's shared state folder. Where that
        folder cannot be made or written (a user without administrator rights on a machine where
        no administrator prepared it), the same names under the user's own settings folder, so the
        settings still persist. */
    static juce::File settingsFileLocation()
    {
        const juce::File shared (OSTREL_SHARED_SETTINGS_FOLDER);
        const auto sharedFile = shared.getChildFile ("Ostrel.prefs");

        if (shared.createDirectory() && (sharedFile.existsAsFile() ? sharedFile.hasWriteAccess() : shared.hasWriteAccess()))
            return sharedFile;

        const auto own = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Vexamo").getChildFile ("Ostrel.prefs");
        juce::Logger::writeToLog ("Cannot write " + sharedFile.getFullPathName() + "; settings are kept in "
                                  + own.getFullPathName());
        return own;
    }

private:
    std::unique_ptr<TARNStandaloneFilterWindow> mainWindow;
    juce::PropertiesFile* settingsFile = nullptr;   // owned by the main window
};

START_JUCE_APPLICATION (OstrelStandaloneApplication)
