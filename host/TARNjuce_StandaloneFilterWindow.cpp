#include "TARNjuce_StandaloneFilterWindow.h"

#include "OstrelJackDeviceType.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SafeDeviceRelease.h"
#include "TARNAudioDeviceSelectorComponent.h"

#include <algorithm>

bool juceDemoRepaintDebuggingActive = false;

namespace
{
    std::unique_ptr<juce::ApplicationCommandManager> applicationCommandManager;

    // A saved position may lie off every screen now (a display since unplugged, a lower
    // resolution, an edited settings file). The window, frame included, is moved the least that
    // puts it wholly on the display holding most of it (the nearest display when none holds any
    // of it), at its own size; a window larger than the display keeps its top left corner, with
    // the title bar, on it.
    juce::Point<int> positionOnADisplay (juce::Point<int> saved, juce::Rectangle<int> frameBounds)
    {
        const int farthest = 1 << 20;
        auto outer = frameBounds.withPosition (juce::jlimit (-farthest, farthest, saved.x),
                                               juce::jlimit (-farthest, farthest, saved.y));

        const auto& displays = juce::Desktop::getInstance().getDisplays();
        const auto* display = displays.getDisplayForRect (outer);

        if (display != nullptr && display->totalArea.getIntersection (outer).isEmpty())
            display = displays.getDisplayForPoint (outer.getCentre());

        if (display == nullptr)
            return saved;

        const auto area = display->userArea;
        return { juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - outer.getWidth()), outer.getX()),
                 juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - outer.getHeight()), outer.getY()) };
    }

    // A device as the log names it: "system" (JACK).
    juce::String describeDevice (juce::AudioIODevice& device)
    {
        return "\"" + device.getName() + "\" (" + device.getTypeName() + ")";
    }
}

//==============================================================================
const juce::CommandID CommandsListener::ids[2] = { toggleRepaintDisplay, showFullScreenKioskMode };

CommandsListener::CommandsListener()
{
    // Keys reach the command manager through the window; the content takes the focus so that a
    // fresh window answers keys without a click first.
    setWantsKeyboardFocus (true);
}

CommandsListener::~CommandsListener() = default;

juce::ApplicationCommandTarget* CommandsListener::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void CommandsListener::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray (ids, (int) std::size (ids));
}

void CommandsListener::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == toggleRepaintDisplay)
    {
        result.setInfo ("Toggle repaint display", {}, "General", 0);
        result.addDefaultKeypress ('r', juce::ModifierKeys::noModifiers);
        result.setTicked (juceDemoRepaintDebuggingActive);
    }
    else if (commandID == showFullScreenKioskMode)
    {
        result.setInfo ("Show full-screen kiosk mode", {}, "General", 0);
        result.addDefaultKeypress ('f', juce::ModifierKeys::commandModifier);
        result.setTicked (juce::Desktop::getInstance().getKioskModeComponent() != nullptr);
    }
}

bool CommandsListener::perform (const InvocationInfo& info)
{
    auto* mainWindow = TARNStandaloneFilterWindow::getMainAppWindow();

    if (mainWindow == nullptr)
        return true;

    switch (info.commandID)
    {
        case showFullScreenKioskMode:
        {
            auto& desktop = juce::Desktop::getInstance();

            if (desktop.getKioskModeComponent() != nullptr)
                desktop.setKioskModeComponent (nullptr, true);
            else
                desktop.setKioskModeComponent (getTopLevelComponent(), true);

            return true;
        }

        case toggleRepaintDisplay:
            juceDemoRepaintDebuggingActive = ! juceDemoRepaintDebuggingActive;
            mainWindow->repaint();
            return true;

        default:
            return false;
    }
}

//==============================================================================
TARNStandaloneFilterWindow::DeviceManagerMaker TARNStandaloneFilterWindow::deviceManagerMaker;

void showAudioSetup (void* context)
{
    if (context != nullptr)
        static_cast<TARNStandaloneFilterWindow*> (context)->showAudioSettingsDialog();
}

juce::ApplicationCommandManager* TARNStandaloneFilterWindow::getApplicationCommandManager()
{
    if (applicationCommandManager == nullptr)
        applicationCommandManager = std::make_unique<juce::ApplicationCommandManager>();

    return applicationCommandManager.get();
}

TARNStandaloneFilterWindow* TARNStandaloneFilterWindow::getMainAppWindow()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = dynamic_cast<TARNStandaloneFilterWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;

    return nullptr;
}

TARNStandaloneFilterWindow::TARNStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                        juce::PropertySet* settingsToUse)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::allButtons, true),
      settings (settingsToUse)
{
    deviceManager = deviceManagerMaker ? deviceManagerMaker() : std::make_unique<OstrelAudioDeviceManager>();
    deviceManager->addAudioCallback (&player);
    deviceManager->addMidiInputDeviceCallback ({}, &player);

    createFilter();

    if (filter == nullptr)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    filter->setPlayConfigDetails (6, 6, 44100.0, 512);

    if (settings != nullptr)
    {
        juce::MemoryBlock state;

        if (state.fromBase64Encoding (settings->getValue ("filterState")) && state.getSize() > 0)
            filter->setStateInformation (state.getData(), (int) state.getSize());
    }

    {
        std::unique_ptr<juce::XmlElement> savedSetup;

        if (settings != nullptr)
            savedSetup = settings->getXmlValue ("audioSetup");

        deviceOpenError = deviceManager->initialise (filter->getTotalNumInputChannels(), filter->getTotalNumOutputChannels(),
                                                     savedSetup.get(), settings == nullptr);

        // A side that does not open is an error as any other, with the system's reason (the
        // framework opens the other side alone, or says no more than "no channels").
        if (deviceOpenError.isEmpty())
        {
            deviceOpenError = closeDeviceWithASideThatDidNotOpen (*deviceManager);
        }
        else if (savedSetup != nullptr)
        {
            auto asked = deviceManager->getAudioDeviceSetup();
            asked.inputDeviceName = savedSetup->getStringAttribute ("audioInputDeviceName");
            asked.outputDeviceName = savedSetup->getStringAttribute ("audioOutputDeviceName");
            const auto reasons = reasonsSidesDoNotOpen (savedSetup->getStringAttribute ("deviceType"), asked);

            if (reasons.isNotEmpty())
                deviceOpenError = reasons;
        }
    }

    if (deviceOpenError.isEmpty())
        deviceOpenError = openRoutedChannels();

    juce::Logger::writeToLog (deviceOpenError);

    content = std::make_unique<CommandsListener>();

    if (auto* editor = filter->createEditorIfNeeded())
    {
        content->addAndMakeVisible (editor);
        content->setSize (editor->getWidth(), editor->getHeight());
    }

    setContentNonOwned (content.get(), true);
    addKeyListener (getApplicationCommandManager()->getKeyMappings());

    if (auto* editor = dynamic_cast<TarnjuceLoudnessAudioProcessorEditor*> (filter->getActiveEditor()))
    {
        editor->audioSetupCallbackContext = this;
        editor->audioSetupCallback = showAudioSetup;

        if (deviceOpenError.isNotEmpty())
            editor->audioSetupCallback (editor->audioSetupCallbackContext);
    }

    int x = -100, y = -100;

    if (settings != nullptr)
    {
        x = settings->getIntValue ("windowX", -100);
        y = settings->getIntValue ("windowY", -100);
    }

    if (x == -100 || y == -100)
    {
        centreWithSize (getWidth(), getHeight());
    }
    else
    {
        // The saved position is the corner of the window manager's frame (savedPosition).
        juce::BorderSize<int> frame;

        if (auto* peer = getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;

        setBoundsConstrained (getBounds().withPosition (positionOnADisplay ({ x, y }, frame.addedTo (getLocalBounds()))));
    }

    filter->setPlayHead (&silentPlayHead);

    // The device started before the player had the meter.
    if (auto* meter = dynamic_cast<OstrelAudioProcessor*> (filter.get()))
        if (auto* device = deviceManager->getCurrentAudioDevice(); device != nullptr && device->isOpen())
            DeviceFollowingPlayer::tellMeterAbout (*meter, *device);

    player.setProcessor (filter.get());

    deviceManager->addChangeListener (&deviceWatch);
    checkAudioArrives();
    deviceWatch.startTimer (DeviceWatch::watchIntervalMs);
    triggerAsyncUpdate();
}

TARNStandaloneFilterWindow::~TARNStandaloneFilterWindow()
{
    deviceWatch.stopTimer();
    drawingBufferKeeper.stop();

    if (deviceManager != nullptr)
        deviceManager->removeChangeListener (&deviceWatch);

    // The audio settings dialogs work on the device manager: they go first.
    for (auto& dialog : audioSettingsDialogs)
        delete dialog.getComponent();

    audioSettingsDialogs.clear();

    // Kiosk mode is left first, so the saved position is the window's own and the desktop keeps
    // no pointer to a deleted window.
    if (juce::Desktop::getInstance().getKioskModeComponent() == this)
        juce::Desktop::getInstance().setKioskModeComponent (nullptr, true);

    if (settings != nullptr)
    {
        const auto position = savedPosition();
        settings->setValue ("windowX", position.x);
        settings->setValue ("windowY", position.y);

        if (deviceManager != nullptr)
        {
            // The devices that opened last as the user's choice (not those of a choice or a type
            // switch that opened nothing since).
            const auto setup = SavedDeviceSetup::of (*deviceManager);
            settings->setValue ("audioSetup", setup.get());
        }
    }

    if (deviceManager != nullptr)
    {
        deviceManager->removeMidiInputDeviceCallback ({}, &player);
        deviceManager->removeAudioCallback (&player);
    }

    player.setProcessor (nullptr);

    if (settings != nullptr && filter != nullptr)
    {
        juce::MemoryBlock state;
        filter->getStateInformation (state);
        settings->setValue ("filterState", state.toBase64Encoding());
    }

    if (filter != nullptr)
    {
        if (auto* editor = filter->getActiveEditor())
            filter->editorBeingDeleted (editor);

        filter->setPlayHead (nullptr);
    }

    if (content != nullptr)
        content->deleteAllChildren();

    clearContentComponent();

    if (deviceManager != nullptr)
        SavedDeviceSetup::forget (*deviceManager);

    deviceManager.reset();
    content.reset();
    applicationCommandManager.reset();
}

juce::String TARNStandaloneFilterWindow::openRoutedChannels()
{
    auto* meter = dynamic_cast<OstrelAudioProcessor*> (filter.get());
    auto* device = deviceManager->getCurrentAudioDevice();

    if (meter == nullptr || device == nullptr)
        return {};

    // The saved set-up's channels may come from another device or another run (a smaller device
    // once, or a JACK client that was connected to more ports): the layouts decide. A meter that
    // routes nothing (a first start) keeps the device's default channels.
    auto setup = deviceManager->getAudioDeviceSetup();

    if (! askForRoutedChannels (setup, meter, device->getInputChannelNames().size(), device->getOutputChannelNames().size()))
        return {};

    const auto current = deviceManager->getAudioDeviceSetup();

    if (setup.inputChannels == current.inputChannels && setup.outputChannels == current.outputChannels)
        return {};

    // Kept as the saved set-up only where there is one: a default device stays the default.
    return deviceManager->setAudioDeviceSetup (setup, SavedDeviceSetup::of (*deviceManager) != nullptr);
}

bool TARNStandaloneFilterWindow::letGoOfStoppedDevice()
{
    auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;

    if (device == nullptr || ! SafelyReleasedDevice::hasStoppedByItself (device))
    {
        stopLogged = false;
        return false;
    }

    // The device announces its stop from the thread that stops it, before that thread closes it
    // (JACK's shutdown callback), and marks itself closed as the last thing it does: until then
    // it is only looked at again.
    if (device->isOpen())
        return true;

    if (! stopLogged)
    {
        lastDeviceText = describeDevice (*device);
        juce::Logger::writeToLog ("The audio device " + lastDeviceText + " has stopped by itself; choose a device in the audio settings");
        stopLogged = true;
    }

    // That thread may come back into the device afterwards, and deleting the device waits for it
    // to end: until it has, the device is looked at again, so that the message thread never
    // waits here.
    if (SafelyReleasedDevice::isStillEnteredByItsOwnThread (device))
        return true;

    stopLogged = false;

    // Let go of as every other path lets go of a device. The saved set-up stays, naming the
    // device; the dialog (and the next choice of the same device) then sees no device running.
    deviceManager->closeAudioDevice();
    deviceManager->sendChangeMessage();

    if (getAudioSettingsDialog() == nullptr)
        showAudioSettingsDialog();

    return false;
}

void TARNStandaloneFilterWindow::checkAudioArrives()
{
    auto* meter = dynamic_cast<OstrelAudioProcessor*> (filter.get());

    if (meter == nullptr || deviceManager == nullptr)
        return;

    if (auto* device = deviceManager->getCurrentAudioDevice(); device != nullptr && device->isOpen())
        lastDeviceText = describeDevice (*device);

    const bool withoutAudio = meter->isWithoutAudio();

    if (withoutAudio == loggedWithoutAudio)
        return;

    loggedWithoutAudio = withoutAudio;
    juce::Logger::writeToLog (withoutAudio ? "No audio arrives from the audio device " + lastDeviceText
                                           : "Audio arrives again from the audio device " + lastDeviceText);
}

void TARNStandaloneFilterWindow::DeviceWatch::timerCallback()
{
    const bool closing = window.letGoOfStoppedDevice();
    window.checkAudioArrives();
    startTimer (closing ? closingLookIntervalMs : watchIntervalMs);
}

void TARNStandaloneFilterWindow::DeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (window.letGoOfStoppedDevice())
        startTimer (closingLookIntervalMs);
}

void TARNStandaloneFilterWindow::DeviceFollowingPlayer::tellMeterAbout (OstrelAudioProcessor& meter, juce::AudioIODevice& device)
{
    meter.setDeviceActiveChannels (device.getActiveInputChannels(), device.getActiveOutputChannels());
    meter.setStartingDevice (device.getTypeName() + ": " + device.getName());
}

void TARNStandaloneFilterWindow::DeviceFollowingPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        if (auto* meter = dynamic_cast<OstrelAudioProcessor*> (getCurrentProcessor()))
            tellMeterAbout (*meter, *device);

    preparedBlockSize = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;

    // The device's callbacks come only once this has returned.
    pieceInputs.assign ((size_t) (device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0), nullptr);
    pieceOutputs.assign ((size_t) (device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 0), nullptr);

    juce::AudioProcessorPlayer::audioDeviceAboutToStart (device);
}

void TARNStandaloneFilterWindow::DeviceFollowingPlayer::audioDeviceIOCallbackWithContext (
    const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
    const juce::AudioIODeviceCallbackContext& context)
{
    const int piece = preparedBlockSize.load (std::memory_order_relaxed);

    if (piece <= 0 || numSamples <= piece)
    {
        juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs,
                                                                      numSamples, context);
        return;
    }

    // More channels than the device started with (which no device does): no arrays for them, and
    // a whole block would overrun the player's buffers. The block is played as silence.
    if (numInputs < 0 || numOutputs < 0 || (size_t) numInputs > pieceInputs.size() || (size_t) numOutputs > pieceOutputs.size())
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);

        return;
    }

    for (int start = 0; start < numSamples; start += piece)
    {
        const int length = juce::jmin (piece, numSamples - start);

        for (int c = 0; c < numInputs; ++c)
            pieceInputs[(size_t) c] = inputs[c] != nullptr ? inputs[c] + start : nullptr;

        for (int c = 0; c < numOutputs; ++c)
            pieceOutputs[(size_t) c] = outputs[c] != nullptr ? outputs[c] + start : nullptr;

        juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext (pieceInputs.data(), numInputs, pieceOutputs.data(),
                                                                      numOutputs, length, context);
    }
}

juce::Point<int> TARNStandaloneFilterWindow::savedPosition() const
{
    // The position is restored before the window is shown, when the window manager has not
    // framed it yet; a window manager then puts the corner of its frame (title bar and border)
    // where the window asked to be, while getX and getY read the corner inside the frame. Saving
    // the frame's corner brings the window back where it was, instead of one title bar lower on
    // every start. Without a frame (no window manager, or none that tells) both are the same.
    auto position = getPosition();

    // A maximised window is saved at the place it goes back to (its frame's corner then).
    if (maximised && ! restoreBounds.isEmpty() && juce::Desktop::getInstance().getKioskModeComponent() != this)
        return restoreBounds.getPosition() - juce::Point<int> (restoreFrame.getLeft(), restoreFrame.getTop());

    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            position -= juce::Point<int> (frame->getLeft(), frame->getTop());

    return position;
}

void TARNStandaloneFilterWindow::createFilter()
{
    installOstrelEditorFactory();

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    filter.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
}

void TARNStandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    noteMaximisedState();

    if (filter != nullptr)
        if (auto* editor = filter->getActiveEditor())
            editor->centreWithSize (editor->getWidth(), editor->getHeight());
}

void TARNStandaloneFilterWindow::moved()
{
    juce::DocumentWindow::moved();

    // Noted only here, where the window's position has followed the window manager's placing:
    // until it has, the position still is the frame's corner the window asked for.
    if (auto* peer = getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            lastFrame = *frame;

    noteMaximisedState();
}

void TARNStandaloneFilterWindow::noteMaximisedState()
{
    auto* peer = getPeer();

    if (peer == nullptr || ! isShowing() || juce::Desktop::getInstance().getKioskModeComponent() == this)
        return;

    // A native window being made anew for a maximised window passes through other bounds until
    // the window manager has maximised it again: the size to restore stays the one noted before.
    if (remaximising)
    {
        remaximising = ! WindowManagerMaximisedState::isMaximised (*peer);
        return;
    }

    maximised = WindowManagerMaximisedState::isMaximised (*peer);

    if (! maximised)
    {
        restoreBounds = getBounds();

        if (const auto frame = peer->getFrameSizeIfPresent())
            restoreFrame = *frame;
    }
}

void TARNStandaloneFilterWindow::addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo)
{
    // The framework replaces the native window when it cannot change a property in place (always
    // on top, under X). A window manager puts the frame of a new window where the window asks to
    // be, so the inside would land one frame lower and to the right, again on every switch, and
    // a kiosk window would become a framed one partly off the screen. The new window asks for the
    // place of the old one's frame instead, so that its inside lands where the old one's was;
    // the window itself keeps its bounds.
    const bool replacing = getPeer() == nullptr;
    const auto bounds = getBounds();
    // The window manager kept the maximised window's former size; the new window is given that
    // and maximised again, so that its restore button brings it back.
    const bool remaximise = replacing && maximised && ! restoreBounds.isEmpty()
                             && juce::Desktop::getInstance().getKioskModeComponent() != this;
    remaximising = remaximise;

    juce::DocumentWindow::addToDesktop (windowStyleFlags, nativeWindowToAttachTo);

    auto* peer = getPeer();

    if (peer == nullptr || ! replacing || peer->getFrameSizeIfPresent())
        return;

    if (remaximise)
    {
        peer->setBounds (restoreBounds.translated (-restoreFrame.getLeft(), -restoreFrame.getTop()), false);
        WindowManagerMaximisedState::maximise (*peer);
    }
    else if (! lastFrame.isEmpty())
    {
        peer->setBounds (bounds.translated (-lastFrame.getLeft(), -lastFrame.getTop()), false);
    }
}

void TARNStandaloneFilterWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::quit();
}

void TARNStandaloneFilterWindow::buttonClicked (juce::Button*) {}

void TARNStandaloneFilterWindow::handleAsyncUpdate()
{
    auto* commandManager = getApplicationCommandManager();
    commandManager->registerAllCommandsForTarget (content.get());

    if (auto* application = juce::JUCEApplication::getInstance())
        commandManager->registerAllCommandsForTarget (application);
}

void TARNStandaloneFilterWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    // Under X a new window gets no focused component of its own: give the content the keys.
    if (isActiveWindow() && content != nullptr && ! content->hasKeyboardFocus (true))
        content->grabKeyboardFocus();
}

void TARNStandaloneFilterWindow::showAudioSettingsDialog()
{
    if (filter == nullptr || deviceManager == nullptr)
        return;

    // The meter's six slots each way, whatever the device runs now: a device opened without
    // inputs must not take the input device chooser away.
    const int ins = kNumChannelSlots;
    const int outs = kNumChannelSlots;

    auto selector = std::make_unique<TARNAudioDeviceSelectorComponent> (*deviceManager, ins, ins, outs, outs,
                                                                        false, false, filter.get());
    const int width = 615, height = 610;
    selector->setSize (width, height);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = TRANS ("Audio Settings");
    options.dialogBackgroundColour = juce::Colours::black;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;

    audioSettingsDialogs.removeIf ([] (auto& dialog) { return dialog == nullptr; });

    if (auto* dialog = options.launchAsync())
    {
        // The framework fits the dialog to its content under its own title bar and then changes
        // to the system's, keeping the outer size, which would stretch the content: fit the
        // dialog to the selector again, in the middle of the screen.
        dialog->setContentComponentSize (width, height);
        dialog->centreWithSize (dialog->getWidth(), dialog->getHeight());
        audioSettingsDialogs.add (dialog);
    }
}

juce::DialogWindow* TARNStandaloneFilterWindow::getAudioSettingsDialog() const noexcept
{
    return audioSettingsDialogs.isEmpty() ? nullptr : audioSettingsDialogs.getLast().getComponent();
}
