#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11FrameworkWorkarounds.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class OstrelAudioProcessor;

//==============================================================================
/** The main window's content: the editor's parent, and the target of the window's two keyboard
    commands ("Toggle repaint display" on r, "Show full-screen kiosk mode" on the command key
    with f). */
class CommandsListener : public juce::Component,
                         public juce::ApplicationCommandTarget
{
public:
    enum CommandIDs
    {
        toggleRepaintDisplay = 0x200E,
        showFullScreenKioskMode = 0x200F
    };

    static const juce::CommandID ids[2];

    CommandsListener();
    ~CommandsListener() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;
};

/** Flipped by "Toggle repaint display"; read by nothing else. */
extern bool juceDemoRepaintDebuggingActive;

//==============================================================================
/** The host of the measuring core: owns the settings file, the audio device manager, the player
    that connects the device to the processor, the processor and the content component holding
    the processor's editor. Restores the processor state, the device set-up and its position at
    construction and saves them at destruction. */
class TARNStandaloneFilterWindow : public juce::DocumentWindow,
                                   public juce::AsyncUpdater,
                                   public juce::Button::Listener
{
public:
    TARNStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settingsToUse);
    ~TARNStandaloneFilterWindow() override;

    void resized() override;
    void closeButtonPressed() override;
    virtual void showAudioSettingsDialog();
    void buttonClicked (juce::Button*) override;
    void handleAsyncUpdate() override;
    void activeWindowStatusChanged() override;
    void moved() override;
    /** Called when the framework makes the native window anew (always on top is changed under X
        that way): the new native window keeps the old one's place and size, in kiosk mode too; a
        maximised one is maximised again, with the size to restore it to. */
    void addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo = nullptr) override;
    using juce::DocumentWindow::addToDesktop;

    void createFilter();

    static juce::ApplicationCommandManager* getApplicationCommandManager();
    static TARNStandaloneFilterWindow* getMainAppWindow();

    /** Makes the audio device manager when a window is built. Empty (as in the application) means
        the program's manager with the system's device types (`OstrelAudioDeviceManager`); tests
        put a maker of their own here, so that a window runs on test devices and never on the
        machine's. */
    using DeviceManagerMaker = std::function<std::unique_ptr<juce::AudioDeviceManager>()>;
    static DeviceManagerMaker deviceManagerMaker;

    juce::AudioProcessor* getFilter() const noexcept { return filter.get(); }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }
    juce::PropertySet* getSettings() const noexcept { return settings.get(); }
    CommandsListener* getContent() const noexcept { return content.get(); }
    /** The audio settings dialog opened last, if it is still open; else null. */
    juce::DialogWindow* getAudioSettingsDialog() const noexcept;
    /** The error text of opening the audio device at start; empty on success. */
    const juce::String& getDeviceOpenError() const noexcept { return deviceOpenError; }
    /** The position saved as "windowX" and "windowY": the corner of the window manager's frame
        round the window, which is where the window asks to be put when it is restored. For a
        window the window manager has maximised, the place it goes back to when restored: the next
        start shows the window at the editor's size, not maximised. */
    juce::Point<int> savedPosition() const;

private:
    // The application supplies no play head: this one answers nothing, so that the player does
    // not stamp the processor's maxima with device time and "Follow Transport" keeps measuring off.
    struct SilentPlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return {}; }
    };

public:
    // The player that, whenever the device starts or restarts (a JACK device restarts on every
    // port connection change), first tells the meter which channels the device runs, so that
    // every slot finds its channel in the blocks that follow, and which device it is, so that a
    // restart of the same device keeps the pace of its audio.
    struct DeviceFollowingPlayer : public juce::AudioProcessorPlayer
    {
        static void tellMeterAbout (OstrelAudioProcessor& meter, juce::AudioIODevice& device);

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;

        // The block length the player prepared its buffers and the meter for. A JACK server's
        // buffer size can be raised by another program while the device runs, and the device
        // then delivers longer blocks without starting again: they are played in pieces of this
        // length, since the player's own buffers (and the meter's) hold no more.
        std::atomic<int> preparedBlockSize { 0 };

        // The channel pointers of a piece, one per active channel of the device that started,
        // sized when it starts: nothing allocates on the audio thread.
        std::vector<const float*> pieceInputs;
        std::vector<float*> pieceOutputs;
    };

private:

    /** Opens the channels the restored layouts name on the device just opened, as the audio
        settings dialog would; returns the device manager's error text. */
    juce::String openRoutedChannels();

    // Watches the device on the message thread. The device manager announces every device that
    // stops (a change message): a JACK device whose server shut down closes itself but stays the
    // device manager's current device. The timer notes when audio stops reaching the meter, or
    // arrives again (a server that hangs announces nothing), and looks again at a device whose
    // stop was announced while its closing thread was still at work.
    struct DeviceWatch : public juce::Timer,
                         public juce::ChangeListener
    {
        explicit DeviceWatch (TARNStandaloneFilterWindow& w) : window (w) {}
        void timerCallback() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        TARNStandaloneFilterWindow& window;
        static constexpr int watchIntervalMs = 250, closingLookIntervalMs = 20;
    };

    /** Follows the current device when it has stopped by itself (a JACK device whose server
        shut down): logs the stop once the device reads closed, and once the thread that stopped
        it has ended lets go of it (so that choosing it again opens it anew) and opens the audio
        settings dialog for that choice. True while that thread still works, to be looked at again
        shortly. */
    bool letGoOfStoppedDevice();
    /** Logs once when no audio reaches the meter any more, and once when it arrives again. */
    void checkAudioArrives();

    std::unique_ptr<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> filter;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<CommandsListener> content;
    DeviceFollowingPlayer player;
    SilentPlayHead silentPlayHead;
    // Every audio settings dialog this window opened (each call opens one more): they work on the
    // device manager, so the window closes those still open before the manager goes.
    juce::Array<juce::Component::SafePointer<juce::DialogWindow>> audioSettingsDialogs;
    juce::String deviceOpenError;
    // The window manager's frame round the native window, as last seen when the window moved
    // (addToDesktop).
    juce::BorderSize<int> lastFrame;
    // The window's bounds and frame as last seen while the window manager did not have it
    // maximised, and whether it had it maximised at the last move or resize.
    juce::Rectangle<int> restoreBounds;
    juce::BorderSize<int> restoreFrame;
    bool maximised = false;
    // Set while a native window made anew for a maximised window waits to be maximised again.
    bool remaximising = false;
    /** Notes whether the window manager has the window maximised, and its bounds when not. */
    void noteMaximisedState();
    DeviceWatch deviceWatch { *this };
    // The framework's workarounds under X: events left unseen in the X library's queue are read
    // (an area uncovered by one of the program's windows is drawn at once), and the windows'
    // drawing buffers are kept (a list opened on a still window stays open).
    QueuedWindowEvents queuedWindowEvents { *this };
    DrawingBufferKeeper drawingBufferKeeper;
    // Whether the current device's stop by itself has been logged.
    bool stopLogged = false;
    // Whether the log has said that no audio arrives; the device that ran last ("name" (type)).
    bool loggedWithoutAudio = false;
    juce::String lastDeviceText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNStandaloneFilterWindow)
};

/** The settings hook the editor's audio-settings button calls, with the main window as context. */
void showAudioSetup (void* context);
