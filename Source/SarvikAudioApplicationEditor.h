#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikPresetManager.h"
#include "Source/graphics/AmplifierComponent.h"
#include "Source/graphics/CabinetComponent.h"
#include "Source/graphics/EffectsComponent.h"
#include "Source/graphics/EqualizerComponent.h"
#include "Source/graphics/FooterComponent.h"
#include "Source/graphics/StompboxesComponent.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/MidiSettingsComponent.h"
#include "Source/graphics/popups/PresetMetafieldsEditorComponent.h"
#include "Source/graphics/popups/SoftwareUpdateViewComponent.h"
#include "Source/graphics/popups/TempoSettingsComponent.h"
#include "Source/graphics/popups/TunerComponent.h"
#include "Source/graphics/popups/TunerMiniComponent.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_audio/tempo/TapTempoCalculator.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

/** The plug-in's editor window, designed at 1600 × 900 units and scaled as a whole: the header
    across the top 80 units (preset selector with its menu, previous and next preset, save, window
    scale, routing selector and lock, tuner, MIDI and settings buttons, the publisher button, the
    version and credits labels, and in the stand-alone holder the tempo read-out and TAP), the five
    module views below it, the hidden looper page and pop-ups, the footer, the tooltip window and
    the corner resizer.

    The application creates one each time the host opens the editor and hands it, with the window's
    preset manager, to the module controller. The window tells its listeners when it goes away
    (message 0, sent before any member is released) and when the rig's state should go into the
    current program (message 1); the controller asks it to refresh its views, show or hide the
    tuner and relabel the preset selector.

    The active view and the window scale live in the session ("ActiveView", "GUIScalingFactor"),
    so the next window of the same plug-in instance opens as this one was left. Message thread
    only. */
class SarvikAudioApplicationEditor : public Tavrel::juce_ext::AudioApplicationEditor,
                                     public Tavrel::MessageBroadcaster,
                                     public Tavrel::MessageListener,
                                     public FooterComponent::Window
{
public:
    struct Message
    {
        enum Type : int
        {
            Destroyed = 0,
            StateRequested = 1
        };

        static char const* getCategory() noexcept
        {
            static char const* const category = "SarvikAudioApplicationEditor";
            return category;
        }
    };

    /** The module views by number. */
    struct View
    {
        enum Value : int
        {
            Stomps = 0,
            Amp = 1,
            Cab = 2,
            Equalizer = 3,
            Effects = 4
        };
        static constexpr int count = 5;
    };

    static constexpr int referenceWidth = 1600;
    static constexpr int referenceHeight = 900;
    static constexpr int headerHeight = 80;
    /** The window scale without a usable session value. */
    static constexpr double defaultScalingFactor = 0.75;
    static constexpr double minimumScalingFactor = 0.55;
    static constexpr double maximumScalingFactor = 2.0;
    /** The resize button's steps. */
    static constexpr std::array<double, 5> scalingSteps{0.55, 0.75, 1.0, 1.5, 2.0};

    /** MIDI learn targets of the header's controls. */
    struct LearnTarget
    {
        static constexpr int nextPreset = 0x10000;
        static constexpr int previousPreset = 0x10001;
        static constexpr int userSelectedPreset = 0x10002;
        static constexpr int tuner = 0x10003;
        static constexpr int tapTempo = 0x10005;
    };

    /** Preset menu item ids: (bank + 1) × 1000 + (preset + 1). Banks and presets beyond what the
        scheme can carry get no item. */
    struct PresetItemId
    {
        static constexpr int stride = 1000;
        static constexpr int maxPresetsPerBank = stride - 1;
        static constexpr int maxBanks = 999;
        static constexpr int presetsPerColumn = 20;
        /** 0 for indices the scheme cannot carry. */
        static int encode(int bankIndex, int presetIndex) noexcept;
        /** False for an id outside the scheme; otherwise the indices (not checked against banks). */
        static bool decode(int id, int& bankIndex, int& presetIndex) noexcept;
    };

    /** Built by the application's createEditor; `name` names the component (empty there). */
    explicit SarvikAudioApplicationEditor(SarvikAudioApplication& application, juce::String const& name = {});
    /** Tells the listeners first, so none keeps a pointer to a window that is going away. */
    ~SarvikAudioApplicationEditor() override;

    // Operations other objects call.
    /** Shows module view `view` (0 to 4; any other value hides all five) and stores it in the
        session. */
    void setActiveView(View::Value view);
    int getActiveView() const override { return activeView; }
    void setActiveView(int view) override { setActiveView(static_cast<View::Value>(view)); }
    /** With true, relabels the selector; with false, rebuilds the preset menu and selects the
        current preset in it. Nothing while the selector has a change it has not delivered. */
    virtual void refreshPresetSelector(bool textOnly);
    /** Every view shows the modules now in the slots; the selector is relabelled. */
    virtual void refreshAllViews();
    /** Shows the tuner when hidden, hides it when shown. */
    virtual void changeTunerVisibility();

    /** The session text `setActiveView` stores for a view. */
    static char const* sessionTextOf(int view) noexcept;
    /** The view a stored session value restores. */
    static View::Value viewOfSessionValue(Tavrel::Variant const& value);
    /** The window scale a stored session value gives: the default when it is not a finite
        number, else limited to the scale range. */
    static double scalingFactorOf(Tavrel::Variant const& value);

    // The editor base and listeners.
    void paint(juce::Graphics& g) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void onIdle() override;
    void onResize() override;
    void onMessage(Tavrel::MessageBroadcaster* sender, Tavrel::Message const& message) override;

    // The window's parts, for the application, the controller and tests.
    SarvikAudioApplication& getApplication() const noexcept { return application; }
    SarvikPresetManager& getPresetManager() noexcept { return presetManager; }
    ComboBoxWithClickCallback& getPresetSelector() noexcept { return presetSelector; }
    IconButton& getPreviousPresetButton() noexcept { return previousPresetButton; }
    IconButton& getNextPresetButton() noexcept { return nextPresetButton; }
    IconButton& getResizeButton() noexcept { return resizeButton; }
    IconButton& getSaveButton() noexcept { return savePresetButton; }
    ButtonPublisherLogo& getPublisherButton() noexcept { return publisherLogoButton; }
    IconButton& getSettingsButton() noexcept { return settingsButton; }
    IconButton& getMidiButton() noexcept { return midiButton; }
    IconButton& getTunerButton() noexcept { return tunerButton; }
    TextButtonMidiAware& getTapButton() noexcept { return tapButton; }
    FilmStripIconButton& getRoutingLockButton() noexcept { return routingLockButton; }
    juce::Label& getTempoLabel() noexcept { return tempoValueLabel; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::Label& getCreditsLabel() noexcept { return developerLabel; }
    ComboBoxWithClickCallback& getRoutingSelector() noexcept { return routingSelector; }
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }
    juce::Component& getModuleView(int view);
    StompboxesComponent& getStompboxesView() noexcept { return stompboxesView; }
    AmplifierComponent& getAmplifierView() noexcept { return amplifierView; }
    CabinetComponent& getCabinetView() noexcept { return cabinetView; }
    EqualizerComponent& getEqualizerView() noexcept { return equalizerView; }
    EffectsComponent& getEffectsView() noexcept { return effectsView; }
    KobalMainComponent& getLooperView() noexcept { return looperView; }
    MidiSettingsComponent& getMidiSettingsPopup() noexcept { return midiSettingsPopup; }
    TempoSettingsComponent& getTempoSettingsPopup() noexcept { return tempoSettingsPopup; }
    TunerComponent& getTunerPopup() noexcept { return tunerPopup; }
    TunerMiniComponent& getMiniTuner() noexcept { return miniTuner; }
    PresetMetafieldsEditorComponent& getPresetTagsEditor() noexcept { return presetTagsEditor; }
    /** The MIDI learn alert while it is shown (made when a learn starts, destroyed when it
        closes); null otherwise. */
    MidiLearnAlertWindow* getMidiLearnAlert() noexcept { return midiLearnAlert.get(); }
    FooterComponent& getFooter() noexcept { return footer; }
    SoftwareUpdateViewComponent& getSoftwareUpdateView() noexcept { return softwareUpdateView; }
    juce::ResizableCornerComponent& getResizeCorner() noexcept { return resizeCorner; }
    ScreenAwareComponentBoundsConstrainer& getBoundsConstrainer() noexcept { return boundsConstrainer; }
    juce::ProgressBar& getLoadingSpinner() noexcept { return loadingSpinner; }
    ConfigurableControl::ConfigurationMenuItemStatusChecker const& getPresetMenuItemChecker() const noexcept
    {
        return presetMenuItemChecker;
    }

    MidiConfigurableControl::MidiLearnRequestPreprocessor const& getPresetLearnPreprocessor() const noexcept
    {
        return presetLearnPreprocessor;
    }

    /** The custom items of the last menu rebuild, by item id (tests and benchmarks). */
    PopupMenuEditableAndRemovableItem* findPresetMenuItem(int itemId) const;
    /** The general settings menu the settings button opens. */
    juce::PopupMenu createSettingsMenu() const;
    /** The scale the resize button steps to from the current one, the next of the steps at which
        the window fits the display's user area (cyclically); the current scale when none fits. */
    double nextScalingFactor() const;
    /** Whether the window runs inside the stand-alone holder with its play head. */
    bool isInStandaloneHolder() const;
    /** Whether the selector holds a choice it has not yet told the window about. */
    bool hasPendingPresetSelection() const { return hasUndeliveredPresetSelection(); }

    //==============================================================================================
    // The header's commands (SarvikAudioApplicationEditorHeader.cpp).
    /** The stand-alone holder's functions the settings menu uses; inert until the stand-alone
        program installs them (a host never does). */
    struct StandaloneCommands
    {
        std::function<bool()> isInputMuted;
        std::function<void()> showAudioSettingsDialog;
        static StandaloneCommands& get();
    };
    /** Where the resize button looks for the display holding the window (its user area). */
    using DisplayArea = ScreenAwareComponentBoundsConstrainer::DisplayArea;
    void setScalingDisplayArea(DisplayArea area) { scalingDisplayArea = std::move(area); }
    /** The window scale steps the resize button proposes from a ratio, on a display (none: no
        fit test); the first candidate when no step fits. */
    static double nextScalingFactor(double currentRatio, std::optional<juce::Rectangle<int>> const& displayArea);
    /** The tempo field's text as a tempo: one number using the whole text, limited to 2 … 960;
        anything else gives no value. */
    static std::optional<double> parseTempoText(juce::String const& text);
    /** A TAP at a given time (milliseconds); the button taps at the clock's time. */
    void tapTempoAt(long long timeMs);
    /** The TAP calculator shared by every window of the process. */
    static Tavrel::TapTempoCalculator& getTapTempoCalculator();
    void showPreviousPreset() { stepPreset(-1); }
    void showNextPreset() { stepPreset(1); }
    /** The routing menu of the (hidden) routing button, as it is built now. */
    juce::PopupMenu createRoutingMenu();
    /** The preset options menu of the (hidden) options button, as it is built now. */
    juce::PopupMenu createPresetOptionsMenu();
    /** The (hidden) looper button's action: the looper page with a project restore, or the
        channel warning. */
    void openLooper();
    IconButton& getSaveInNewBankButton() noexcept { return saveInNewBankButton; }
    IconButton& getUploadPresetButton() noexcept { return uploadPresetButton; }
    IconButton& getPresetOptionsButton() noexcept { return presetOptionsButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }
    juce::TextButton& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getUserManualButton() noexcept { return userManualButton; }
    IconButton& getMyRigButton() noexcept { return myRigButton; }
    IconButton& getLooperButton() noexcept { return looperButton; }
    IconButton& getMetronomeButton() noexcept { return metronomeButton; }
    IconButton& getRoutingButton() noexcept { return routingButton; }
    IconButton& getUpdateButton() noexcept { return updateButton; }

protected:
    void sendMessage(int type) { broadcastMessage(Tavrel::Message(type, Message::getCategory())); }

private:
    // The constructor's steps, in the order it calls them.
    void openTagsEditorFromThePresetManager();
    void wireHeaderButtons();
    void addModuleViews();
    void fillSelectors();
    void addHeaderFooterAndPopups();
    void attachLooperListenersAndOverlays();
    void styleHeaderLabels();
    void restoreActiveView();
    void wireHeaderLearning();
    void describeHeaderControls();
    void showStandaloneTempo();
    void applyScaling();

    int currentBankIndex() const;
    int currentPresetIndex() const;
    bool hasUndeliveredPresetSelection() const;
    void onRoutingSelectorOpening();
    void onTempoTextChanged();
    void onTapTempo();
    void onResizeButton();
    void stepPreset(int delta);
    void setPopupShown(juce::Component& popup, bool shown);
    MidiLearnRequest::Data learnData(int target) const;

    SarvikAudioApplication& application;
    SarvikPresetManager presetManager;
    ComboBoxWithClickCallback presetSelector;
    IconButton previousPresetButton;
    IconButton nextPresetButton;
    IconButton resizeButton;
    IconButton savePresetButton;
    ButtonPublisherLogo publisherLogoButton;
    IconButton settingsButton;
    IconButton midiButton;
    IconButton tunerButton;
    TextButtonMidiAware tapButton;
    FilmStripIconButton routingLockButton;
    juce::Label tempoValueLabel;
    juce::Label versionLabel;
    juce::Label developerLabel;
    ComboBoxWithClickCallback routingSelector;
    juce::TooltipWindow tooltipWindow;
    StompboxesComponent stompboxesView;
    AmplifierComponent amplifierView;
    CabinetComponent cabinetView;
    EqualizerComponent equalizerView;
    EffectsComponent effectsView;
    KobalMainComponent looperView;
    int activeView = View::Amp;
    MidiSettingsComponent midiSettingsPopup;
    TempoSettingsComponent tempoSettingsPopup;
    TunerComponent tunerPopup;
    TunerMiniComponent miniTuner;
    PresetMetafieldsEditorComponent presetTagsEditor;
    /** A window of its own on the desktop, so it exists only while shown. */
    std::unique_ptr<MidiLearnAlertWindow> midiLearnAlert;
    FooterComponent footer;
    SoftwareUpdateViewComponent softwareUpdateView;
    juce::ResizableCornerComponent resizeCorner;
    ScreenAwareComponentBoundsConstrainer boundsConstrainer;
    ConfigurableControl::ConfigurationMenuItemStatusChecker presetMenuItemChecker;
    MidiConfigurableControl::MidiLearnRequestPreprocessor presetLearnPreprocessor;
    juce::ProgressBar loadingSpinner;
    /** The tempo last written into the read-out; 0 until the first stand-alone tick. */
    double lastShownTempo = 0.0;
    /** The routing id the idle tick last wrote, and whether a choice that differs from it has
        been seen once: a choice the selector has not yet delivered is left alone for a tick. */
    int routingSelectorWrittenId = 0;
    bool routingChoiceSeen = false;

    /** The custom preset items of the last rebuild, by id; the menu owns them. */
    juce::HashMap<int, PopupMenuEditableAndRemovableItem*> presetMenuItems;
    /** The selector's id as the window last set it or was told about it. */
    int presetSelectorKnownId = 0;

    // The header's commands: controls built with their handlers but never shown.
    void initialiseHeaderCommands();
    void showMenuAtMouse(juce::PopupMenu menu);
    void setRouting(juce::String const& routing);
    void lockRouting();
    void unlockRouting();
    void restoreLooperProject();
    IconButton saveInNewBankButton{juce::String()};
    IconButton uploadPresetButton{juce::String()};
    IconButton presetOptionsButton{juce::String()};
    juce::TextButton undoButton{"Undo"};
    juce::TextButton redoButton{"Redo"};
    juce::TextButton userManualButton{"?"};
    IconButton myRigButton{juce::String()};
    IconButton looperButton{juce::String()};
    IconButton metronomeButton{juce::Image(), 0.75f, juce::String()};
    IconButton routingButton{juce::String()};
    IconButton updateButton{juce::String()};
    juce::Label presetsCaption, tempoCaption, routingCaption;
    DisplayArea scalingDisplayArea{&ScreenAwareComponentBoundsConstrainer::desktopDisplayArea};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SarvikAudioApplicationEditor)
};
