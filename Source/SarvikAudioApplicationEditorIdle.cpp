// The editor window's periodic refresh, its layout and background, its answers to broadcast
// messages, the refreshes the controller asks for, and its teardown.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/PluginVersionChecker.h"
#include "Source/SarvikStandaloneApp.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

namespace
{
using App = SarvikAudioApplication;
using Session = App::Metadata::Session;
using Tavrel::String;
using Tavrel::Variant;

/** The routing selector's item ids. */
int routingIdOf(Variant const& value)
{
    if (!value.isString())
        return 0;
    for (auto const& [id, text] : {std::pair<int, char const*>{1, App::Metadata::Value::RoutingMono},
                                   std::pair<int, char const*>{2, App::Metadata::Value::RoutingMonoToStereo},
                                   std::pair<int, char const*>{3, App::Metadata::Value::RoutingStereo}})
        if (value.stringValue().equals(String(text)))
            return id;
    return 0;
}

bool sessionFlag(Variant const& value)
{
    return value.isBoolean() ? value.boolValue() : value.isNumeric() && value.intValue() != 0;
}

constexpr juce::uint32 temporaryPresetArrow = 0xFFFF0000;
constexpr juce::uint32 presetArrow = 0xFFF5F5F5;
constexpr double fallbackTempo = 120.0;

SarvikUtils::StandaloneApp::HolderAccess holderAccess;

/** The keys the tick reads, made once rather than on every tick. */
struct IdleKeys
{
    String const routingLocked{Session::RoutingLocked};
    String const routing{App::Metadata::Routing};
    String const tunerMiniVisibility{Session::TunerMiniVisibility};
    String const scalingFactor{Session::GUIScalingFactor};
};

IdleKeys const& idleKeys()
{
    static IdleKeys const keys;
    return keys;
}
} // namespace

//==================================================================================================
SarvikAudioApplicationEditor::~SarvikAudioApplicationEditor()
{
    // The controller forgets the window before any member goes.
    sendMessage(Message::Destroyed);
    presetTagsEditor.detachListener(this);
    presetManager.detachListener(this);
    footer.setWindow(nullptr);
    looperView.setLookAndFeel(nullptr);
    // A learn still waiting on its alert ends with the window: the alert's completion no longer
    // reaches it (its callback holds only safe pointers), so the learn is ended here.
    if (midiLearnAlert != nullptr)
    {
        if (midiLearnAlert->isCurrentlyModal(false))
        {
            midiLearnAlert->exitModalState(0);
            application.disableMidiLearn();
        }
        midiLearnAlert.reset();
    }
}

//==================================================================================================
void SarvikAudioApplicationEditor::onIdle()
{
    IdleKeys const& keys = idleKeys();
    bool const loading = application.isLoadingProgramBanks();
    Variant const& locked = application.getSessionMetadataValue(keys.routingLocked);

    // Routing selector.
    routingSelector.setEnabled(locked.isNull());
    if (!loading)
    {
        int const wanted = routingIdOf(locked.isNull() ? application.getMetadataValue(keys.routing) : locked);
        int const selected = routingSelector.getSelectedId();
        // A choice the user just made is delivered asynchronously: give it one tick to arrive.
        bool const undelivered = selected != routingSelectorWrittenId && !routingChoiceSeen;
        routingChoiceSeen = undelivered;
        if (!undelivered && wanted != 0 && selected != wanted)
            routingSelector.setSelectedId(wanted, juce::dontSendNotification);
        if (!undelivered)
            routingSelectorWrittenId = routingSelector.getSelectedId();
    }
    if (application.getTotalNumOutputChannels() <= 1 && routingSelector.getSelectedId() != 1)
    {
        routingSelector.setSelectedId(1, juce::dontSendNotification);
        routingSelectorWrittenId = 1;
    }

    // The looper runs while its page shows or while it plays or records.
    auto& looper = application.looper;
    bool const looperRuns =
        looperView.isVisible() || looper.getPlayingState() < KobalAudioProcessor::PlayingState::stopped;
    looper.setProcessingMode(looperRuns ? KobalAudioProcessor::ProcessingMode::enabled
                                        : KobalAudioProcessor::ProcessingMode::bypassed);

    // Preset controls.
    bool const available = !loading;
    bool const temporary = available && presetManager.isCurrentProgramTemporary();
    bool browsable = false;
    if (available)
    {
        auto& banks = application.getProgramBanks();
        int const bank = currentBankIndex();
        browsable = bank >= 0 && bank < banks.size() && banks[bank].size() > 1;
    }
    previousPresetButton.setEnabled(available && browsable);
    nextPresetButton.setEnabled(available && browsable);
    savePresetButton.setEnabled(available);
    routingLockButton.setToggleState(!locked.isNull(), juce::dontSendNotification);
    presetSelector.setEnabled(available);
    loadingSpinner.setVisible(loading);
    // Setting a colour looks its name up in the framework's string pool: only on a change.
    juce::Colour const arrow(temporary ? temporaryPresetArrow : presetArrow);
    if (presetSelector.findColour(juce::ComboBox::arrowColourId) != arrow)
        presetSelector.setColour(juce::ComboBox::arrowColourId, arrow);

    // The views, the footer and the tempo pop-up poll their own values while showing.
    // The tick runs only while the window shows, so a visible child shows; asking the hidden
    // ones is skipped because each showing test asks the window system whether the window is
    // minimised. The views read the controller's slots, which a host thread restoring a state
    // rebuilds under the setters' lock: they poll only while that lock is free, held for their
    // poll, and otherwise wait for the next tick (the tick never waits for the lock).
    {
        auto const slotsHeld = application.controller.tryHoldSlots();
        if (slotsHeld.owns_lock())
            for (Tavrel::juce_ext::AudioApplicationEditor* view :
                 {static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&stompboxesView),
                  static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&amplifierView),
                  static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&cabinetView),
                  static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&equalizerView),
                  static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&effectsView)})
                if (view->isVisible())
                    view->idle(false);
    }
    for (Tavrel::juce_ext::AudioApplicationEditor* child :
         {static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&footer),
          static_cast<Tavrel::juce_ext::AudioApplicationEditor*>(&tempoSettingsPopup)})
        if (child->isVisible())
            child->idle(false);

    // The tuner analyses the input only while one of its views is on screen.
    bool const tunerShown = tunerPopup.isVisible();
    bool const tunerViewShown = tunerShown || miniTuner.isVisible();
    float const status = application.tuner.getParameterValue(0);
    if (status >= 0.5f && !tunerViewShown)
        application.tuner.setParameterValue(0, 0.0f);
    else if (status < 0.5f && tunerViewShown)
        application.tuner.setParameterValue(0, 1.0f);
    if (tunerShown)
        tunerPopup.idle(false);
    miniTuner.setVisible(!tunerShown && sessionFlag(application.getSessionMetadataValue(keys.tunerMiniVisibility)));
    if (miniTuner.isVisible() && !tunerShown)
        miniTuner.idle(false);

    // The window's scale goes into the session.
    if (auto* helper = getResizeHelper())
    {
        double const ratio = helper->getRatio();
        Variant const& stored = application.getSessionMetadataValue(keys.scalingFactor);
        if (!stored.isDouble() || stored.doubleValue() != ratio)
            (void)application.setSessionMetadataValue(keys.scalingFactor, Variant(ratio));
    }

    // The stand-alone tempo read-out.
    if (isInStandaloneHolder() && application.getPlayHead() != nullptr)
        if (auto const& position = application.getCurrentPositionInfo(); position.hasValue())
        {
            double const tempo = position->getBpm().orFallback(fallbackTempo);
            if (tempo != lastShownTempo)
            {
                tempoValueLabel.setText(juce::String(tempo, 1), juce::dontSendNotification);
                lastShownTempo = tempo;
            }
        }

    // The settings button warns of a muted stand-alone input.
    if (SarvikUtils::StandaloneApp::isInputMuted())
    {
        settingsButton.setAlertColor(juce::Colour(0xFFFF0000));
        settingsButton.setAlertVisible(true);
    }
    else
        settingsButton.setAlertVisible(false);

    // The process-wide update checker, made by the first tick and kept with the plug-in instance.
    if (application.versionChecker == nullptr)
        application.versionChecker = SarvikVersionChecker::acquire();

    // The MIDI learn alert, last.
    auto* learnHandler = application.getMidiLearnHandler();
    // It is a top-level window of its own, made when a learn starts and destroyed when it
    // closes: a window left on the desktop between learns would be one more for every editor.
    if (learnHandler != nullptr && learnHandler->isLearning())
    {
        if (midiLearnAlert != nullptr)
            return;
        midiLearnAlert =
            std::make_unique<MidiLearnAlertWindow>("MIDI Binding", "Touch the MIDI control to bind this functionality");
        juce::Component::SafePointer<SarvikAudioApplicationEditor> window(this);
        juce::Component::SafePointer<MidiSettingsComponent> assignments(&midiSettingsPopup);
        MidiLearnAlertWindow const* const shown = midiLearnAlert.get();
        midiLearnAlert->enterModalState(true,
                                        juce::ModalCallbackFunction::create([window, assignments, shown](int result) {
                                            if (window == nullptr)
                                                return;
                                            if (result == 0 && assignments != nullptr)
                                                assignments->refreshContent();
                                            window->application.disableMidiLearn();
                                            if (window->midiLearnAlert.get() == shown)
                                                window->midiLearnAlert.reset();
                                        }),
                                        false);
    }
    // The message that ended the learn is stored by a posted call: the alert closes (and the
    // assignments reload) once it has been, so they show the new binding.
    else if (midiLearnAlert != nullptr && midiLearnAlert->isCurrentlyModal(true)
             && (learnHandler == nullptr || !learnHandler->hasPendingLearning()))
        midiLearnAlert->exitModalState(0);
}

//==================================================================================================
void SarvikAudioApplicationEditor::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    constexpr int W = referenceWidth;
    constexpr int H = referenceHeight;

    // A control gets its reference size the first time it is placed.
    auto centre = [helper](juce::Component& c, int width, int height, int cx, int cy) {
        if (helper->getDimensions(c) == nullptr)
            c.setSize(width, height);
        helper->setCenter(c, cx, cy);
    };
    auto topLeft = [helper](juce::Component& c, int x, int y) { helper->setPosition(c, x, y); };

    topLeft(stompboxesView, (W - stompboxesView.getReferenceWidth()) / 2, headerHeight);
    topLeft(amplifierView, 0, 0);
    topLeft(cabinetView, 0, 0);
    topLeft(equalizerView, 0, 0);
    topLeft(effectsView, (W - effectsView.getReferenceWidth()) / 2, headerHeight);
    topLeft(looperView, 0, headerHeight);
    topLeft(footer, 0, 0);
    centre(resizeButton, 36, 36, 40, 40);
    centre(presetSelector, 380, 36, W / 2, 40);
    centre(loadingSpinner, 20, 20, W / 2 - 170, 40);
    centre(previousPresetButton, 28, 28, W / 2 - 172, 40);
    centre(nextPresetButton, 28, 28, W / 2 + 172, 40);
    centre(savePresetButton, 36, 36, W / 2 + 212, 40);
    centre(routingSelector, 180, 36, W - 266, 40);
    centre(routingLockButton, 28, 28, W - 194, 40);
    centre(tempoValueLabel, 100, 36, W / 6 - 22, 40);
    helper->resizeLabelFont(tempoValueLabel, 16.0f);
    centre(tapButton, 44, 28, W / 6, 40);
    centre(tunerButton, 36, 36, W / 2 - 252, 40);
    centre(midiButton, 36, 36, W / 2 - 212, 40);
    centre(settingsButton, 36, 36, W - 80, 40);
    centre(publisherLogoButton, 36, 36, W - 40, 40);
    // The header controls the window builds but does not show are placed in the same pass, so
    // that showing one takes nothing more than making it visible.
    centre(saveInNewBankButton, 36, 36, W / 2 + 252, 40);
    centre(uploadPresetButton, 36, 36, W / 2 + 332, 40);
    centre(presetOptionsButton, 36, 36, W / 2 + 372, 40);
    centre(undoButton, 72, 28, W / 2 + 62, 98);
    centre(redoButton, 72, 28, W / 2 + 154, 98);
    centre(myRigButton, 54, 54, 40, 112);
    // The labels' text stays centred 18 units above the bottom edge; 34 units tall, they end
    // inside the window at every scale instead of 2 units beyond it.
    centre(versionLabel, 80, 34, W / 2, H - 18);
    helper->resizeLabelFont(versionLabel, 12.0f);
    centre(developerLabel, 200, 34, W - 154, H - 18);
    helper->resizeLabelFont(developerLabel, 11.0f);
    for (juce::Component* popup :
         {static_cast<juce::Component*>(&midiSettingsPopup), static_cast<juce::Component*>(&tempoSettingsPopup),
          static_cast<juce::Component*>(&tunerPopup), static_cast<juce::Component*>(&presetTagsEditor)})
        helper->setCenter(*popup, W / 2, H / 2);
    // The update pop-up's height follows its state: it takes its size at the window's scale and
    // centres itself.
    softwareUpdateView.placeInParent();
    helper->centerInComponent(miniTuner, tunerButton, 0, 0);
    // Centred on the header's tuner button it would stick out above the window: it is moved
    // down until its top edge is inside.
    miniTuner.setBounds(miniTuner.getBounds().constrainedWithin(getLocalBounds()));
    resizeCorner.setBounds(getWidth() - 16, getHeight() - 16, 16, 16);
}

void SarvikAudioApplicationEditor::paint(juce::Graphics& g)
{
    juce::Image const background = BinaryResources::getImage("Background.png");
    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
    else
        g.fillAll(SarvikLookAndFeelImpl::getThemeBackgroundColour());
}

//==================================================================================================
void SarvikAudioApplicationEditor::onMessage(Tavrel::MessageBroadcaster* sender, Tavrel::Message const& message)
{
    if (sender == static_cast<Tavrel::MessageBroadcaster*>(&presetManager))
    {
        if (message.type >= SarvikPresetManager::Message::BankAdded
            && message.type <= SarvikPresetManager::Message::PresetRemoved)
            refreshPresetSelector(true);
        return;
    }
    if (message.type == 0 && message.category != nullptr
        && juce::String(message.category) == PresetMetafieldsEditorComponent::getCategory() && message.data != nullptr)
    {
        auto const* indices = static_cast<int const*>(message.data);
        presetManager.savePreset(indices[0], indices[1]);
    }
}

void SarvikAudioApplicationEditor::refreshAllViews()
{
    // The tags being edited belong to the program that was there before.
    presetTagsEditor.setVisible(false);
    stompboxesView.refreshAllViews();
    amplifierView.refreshAllViews();
    cabinetView.refreshView();
    equalizerView.repaint();
    effectsView.refreshAllViews();
    looperView.repaint();
    footer.repaint();
    refreshPresetSelector(true);
}

void SarvikAudioApplicationEditor::changeTunerVisibility()
{
    setPopupShown(tunerPopup, !tunerPopup.isVisible());
}

//==================================================================================================
bool SarvikUtils::StandaloneApp::isStandaloneProcess()
{
    return juce::JUCEApplicationBase::isStandaloneApp()
           && juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

bool SarvikUtils::StandaloneApp::isInputMuted()
{
    return isStandaloneProcess() && holderAccess.isInputMuted != nullptr && holderAccess.isInputMuted();
}

void SarvikUtils::StandaloneApp::showAudioSettingsDialog()
{
    if (isStandaloneProcess() && holderAccess.showAudioSettingsDialog != nullptr)
        holderAccess.showAudioSettingsDialog();
}

void SarvikUtils::StandaloneApp::setHolderAccess(HolderAccess access) noexcept
{
    holderAccess = access;
}
