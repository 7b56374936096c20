#include "OstrelSettingsFile.h"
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
        // Found (through a symbolic link, where it leads), made when missing, a damaged one moved
        // aside, a user's new or damaged one started from the shared one: each step is in the log,
        // and so is a failure to write it at the end.
        settingsFile = openOstrelSettingsFile (juce::File (OSTREL_SHARED_SETTINGS_FOLDER)).release();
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

private:
    std::unique_ptr<TARNStandaloneFilterWindow> mainWindow;
    juce::PropertiesFile* settingsFile = nullptr;   // owned by the main window
};

START_JUCE_APPLICATION (OstrelStandaloneApplication)
