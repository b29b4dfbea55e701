#pragma once

#include "Source/SarvikAudioApplication.h"
#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/graphics/CabinetEqualizerComponent.h"
#include "Source/graphics/CabinetMicPositionerComponent.h"
#include "Source/graphics/look_and_feel/IconButtons.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/files/File.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/ImageSlider.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

#include <array>

/** The cabinet page (module view 2, 1600 × 900 reference units): cabinet 1 on the left, cabinet 2
    on the right, the controls of both between them. Each cabinet is either an internal cabinet (a
    cabinet and microphone of the catalogue, with its microphone positioner) or an external impulse
    response (a WAV file); "Cab1Type" and "Cab2Type" tell which plays.

    The knobs, the blend and pan sliders and the phase switches are bound straight to the cabinet
    block's host parameters; the choices (models, impulse-response paths, types, link flags) are
    preset metadata of the application. The page keeps no value of its own beyond the two listings
    of impulse-response files that its selectors offer.

    Selector lists are filled without a change notification, so a fill is never taken for a
    choice: a model that is not in the catalogue stays the model, a missing impulse-response file
    stays the path. Message thread only. */
class CabinetComponent : public Tavrel::juce_ext::AudioApplicationEditor,
                         public CabinetMicPositionerComponent::MicPositionListener
{
public:
    static constexpr int referenceWidth = 1600;
    static constexpr int referenceHeight = 900;
    static constexpr int numKnobsPerCabinet = 6;
    static constexpr int numLinks = 6;

    /** Item ids of the selectors: fixed entries below, list entries from `firstListId` + index. */
    static constexpr int resistiveLoadId = 1;
    static constexpr int loadFileId = 1;
    static constexpr int firstListId = 1000;

    static constexpr char const* resistiveLoadText = "DISCONNECTED - RESISTIVE LOAD";
    static constexpr char const* loadFileText = "Load...";
    static constexpr char const* noFileText = "NO EXTERNAL IR DETECTED";
    static constexpr char const* copyFromOtherSlotText = "Copy from other slot";

    /** The knobs of one cabinet in the order of their host parameters. */
    enum Knob
    {
        distance = 0,
        angle,
        highPass,
        lowPass,
        level,
        room
    };

    /** The host parameter of a cabinet's knob (cabinet 0 or 1). */
    static int knobParameter(int cabinet, int knob);
    /** The read-out of a knob: its physical range, decimals and unit. */
    static Tavrel::ParameterTextToValueMapper<double> knobMapper(int knob);

    /** The two model selectors' menus, built from a catalogue: one sub-menu per cabinet (in the
        order the cabinets are first met) holding its microphones, then a separator and the
        resistive-load item. `selectedIds` receives each selector's item to select: the ticked
        entry, or the resistive-load item. */
    struct ModelMenus
    {
        std::array<juce::PopupMenu, 2> menus;
        std::array<int, 2> selectedIds{{resistiveLoadId, resistiveLoadId}};
    };
    static ModelMenus buildModelMenus(Tavrel::Array<SarvikCabinetManager::CabinetReference> const& catalogue,
                                      juce::String const& cabinet1Model, juce::String const& cabinet2Model);

    /** The page over the application, with the process's cabinet catalogue. */
    CabinetComponent(SarvikAudioApplication& application, juce::String const& name);
    /** The page over a catalogue of its own (which must outlive it). */
    CabinetComponent(SarvikAudioApplication& application, juce::String const& name, SarvikCabinetManager& catalogue);
    ~CabinetComponent() override;

    /** Rebuilds both model selectors from the catalogue and marks the current models. */
    void populateCabinetSelectors();
    /** Rebuilds the impulse-response selector, its file list and the missing-file warning of
        cabinet 1 (0) or cabinet 2 (1). */
    void populateIRSelector(int cabinet);
    /** Rebuilds every selector: the window calls it when it refreshes its views. */
    void refreshView();
    /** The box that tells the user an impulse-response file was refused, then the cabinet's list
        rebuilt from the path still in force. */
    void showIRLoadingErrorAlert(int cabinet);

    static constexpr char const* chooserTitle = "Select an Impulse Response file to load...";
    static constexpr char const* irErrorText = "The selected audio file format is not valid for this plug-in.";

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void onIdle() override;
    void onResize() override;

    void onMicPositionChanged(CabinetMicPositionerComponent* positioner) override;
    void onMicDraggingStarted(CabinetMicPositionerComponent* positioner) override;
    void onMicDraggingEnded(CabinetMicPositionerComponent* positioner) override;

    // The members, for the window and the tests; `cabinet` is 0 or 1.
    ComboBoxWithClickCallback& getModelSelector(int cabinet)
    {
        return cabinet == 0 ? cab1ModelSelector : cab2ModelSelector;
    }
    ComboBoxWithClickCallback& getIRSelector(int cabinet) { return cabinet == 0 ? cab1IRSelector : cab2IRSelector; }
    IconButton& getPreviousModelButton(int cabinet)
    {
        return cabinet == 0 ? cab1PreviousMicButton : cab2PreviousMicButton;
    }
    IconButton& getNextModelButton(int cabinet) { return cabinet == 0 ? cab1NextMicButton : cab2NextMicButton; }
    IconButton& getPreviousIRButton(int cabinet) { return cabinet == 0 ? cab1PreviousIRButton : cab2PreviousIRButton; }
    IconButton& getNextIRButton(int cabinet) { return cabinet == 0 ? cab1NextIRButton : cab2NextIRButton; }
    IconButton& getEqualizerButton(int cabinet) { return cabinet == 0 ? cab1EqualizerButton : cab2EqualizerButton; }
    FilmStripIconButton& getInternalButton(int cabinet)
    {
        return cabinet == 0 ? cab1InternalButton : cab2InternalButton;
    }
    FilmStripIconButton& getExternalButton(int cabinet)
    {
        return cabinet == 0 ? cab1ExternalButton : cab2ExternalButton;
    }
    FilmStripIconButton& getPhaseButton(int cabinet) { return cabinet == 0 ? cab1PhaseButton : cab2PhaseButton; }
    /** Distance, angle, high-pass, low-pass, level, room. */
    FilmStripIconButton& getLinkButton(int link) { return linkButtons[static_cast<size_t>(link)]; }
    juce::Label& getModelLabel(int cabinet) { return cabinet == 0 ? cab1ModelLabel : cab2ModelLabel; }
    juce::Label& getBlendLabel(int cabinet) { return cabinet == 0 ? cab1BlendLabel : cab2BlendLabel; }
    juce::Label& getPanValueLabel(int cabinet) { return cabinet == 0 ? cab1PanValueLabel : cab2PanValueLabel; }
    juce::Label& getPanLeftLabel(int cabinet) { return cabinet == 0 ? cab1PanLeftLabel : cab2PanLeftLabel; }
    juce::Label& getPanRightLabel(int cabinet) { return cabinet == 0 ? cab1PanRightLabel : cab2PanRightLabel; }
    juce::Label& getInternalCaption(int cabinet) { return cabinet == 0 ? cab1InternalCaption : cab2InternalCaption; }
    juce::Label& getExternalCaption(int cabinet) { return cabinet == 0 ? cab1ExternalCaption : cab2ExternalCaption; }
    /** "MIC DISTANCE", "MIC ANGLE", "HI PASS", "LO PASS", "LEVEL", "ROOM", "PHASE". */
    juce::Label& getKnobCaption(int row) { return knobCaptions[static_cast<size_t>(row)]; }
    CabinetMicPositionerComponent& getPositioner(int cabinet)
    {
        return cabinet == 0 ? cab1MicPositioner : cab2MicPositioner;
    }
    CabinetEqualizerComponent& getEqualizer(int cabinet) { return cabinet == 0 ? cab1Equalizer : cab2Equalizer; }
    FilmStripKnob& getKnob(int cabinet, int knob);
    KnobListeningValueLabel& getKnobValueLabel(int cabinet, int knob)
    {
        return valueLabels[static_cast<size_t>(cabinet * numKnobsPerCabinet + knob)];
    }
    ImageSlider& getBlendSlider() { return blendSlider; }
    SliderMidiAware& getPanSlider(int cabinet) { return cabinet == 0 ? cab1PanSlider : cab2PanSlider; }
    TextButtonMidiAware& getModeButton() { return processingModeButton; }
    juce::ImageComponent& getLoadWarning(int cabinet) { return cabinet == 0 ? cab1LoadWarning : cab2LoadWarning; }
    juce::ImageComponent& getMissingFileWarning(int cabinet)
    {
        return cabinet == 0 ? cab1MissingFileWarning : cab2MissingFileWarning;
    }
    juce::ImageComponent& getInfoIcon(int cabinet) { return cabinet == 0 ? cab1InfoIcon : cab2InfoIcon; }
    /** The impulse-response files that the cabinet's selector offers, in its order. */
    Tavrel::Array<Tavrel::File> const& getIRFiles(int cabinet) const
    {
        return cabinet == 0 ? cab1IRFiles : cab2IRFiles;
    }

private:
    void build();
    /** The metadata value as text: empty for null or for anything that is no text. */
    juce::String metadataText(char const* key) const;
    /** The host parameter's value limited to [0, 1]; 0 when not finite or missing. */
    float hostValue(int index) const;
    void copyFromOtherSlot(int cabinet, bool model);
    /** Shows the application's refusal of a write in an "Error" box; true when the write held. */
    bool check(Tavrel::Result const& result);
    Tavrel::Result setMetadata(char const* key, Tavrel::Variant const& value);
    void stepModel(int cabinet, bool next);
    void stepImpulseResponse(int cabinet, bool next);
    void chooseModel(int cabinet, int id);
    void chooseImpulseResponse(int cabinet, int id);
    void loadImpulseResponseFromDisk(int cabinet);
    void setType(int cabinet, bool internal);
    /** The cabinet and knob of one of the twelve knobs; false for any other slider. */
    bool findKnob(juce::Slider const* slider, int& cabinet, int& knob) const;
    /** Whether the link flag of the knob (or of distance and angle) is on. */
    bool linked(int knob) const;
    /** Writes the other cabinet's twin of a knob: inside the gesture of the drag that moves the
        control when one is open, otherwise as a gesture of its own. */
    void writeTwin(int twinParameter, float value, bool& gestureOpen, bool dragging);
    void endTwinGesture(int twinParameter, bool& gestureOpen);
    bool isInternal(int cabinet) const;
    /** Sizes the component at the current scale, draws it at `drawnAt` of that and centres what is
        drawn at (cx, cy) reference units. */
    void placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY);

    SarvikAudioApplication& application;
    SarvikCabinetManager& catalogue;

    ComboBoxWithClickCallback cab1ModelSelector, cab2ModelSelector, cab1IRSelector, cab2IRSelector;
    IconButton cab1PreviousMicButton, cab1NextMicButton, cab2PreviousMicButton, cab2NextMicButton;
    IconButton cab1PreviousIRButton, cab1NextIRButton, cab2PreviousIRButton, cab2NextIRButton;
    IconButton cab1EqualizerButton, cab2EqualizerButton;
    FilmStripIconButton cab1InternalButton, cab2InternalButton, cab1ExternalButton, cab2ExternalButton;
    FilmStripIconButton cab1PhaseButton, cab2PhaseButton;
    std::array<FilmStripIconButton, numLinks> linkButtons;
    juce::Label cab1ModelLabel, cab2ModelLabel, cab1BlendLabel, cab2BlendLabel;
    juce::Label cab1PanLeftLabel, cab2PanLeftLabel, cab1PanRightLabel, cab2PanRightLabel;
    juce::Label cab1PanValueLabel, cab2PanValueLabel;
    juce::Label cab1InternalCaption, cab2InternalCaption, cab1ExternalCaption, cab2ExternalCaption;
    std::array<juce::Label, 7> knobCaptions;
    CabinetMicPositionerComponent cab1MicPositioner, cab2MicPositioner;
    CabinetEqualizerComponent cab1Equalizer, cab2Equalizer;
    /** Cabinet 1 distance, angle, high-pass, low-pass, level, room; cabinet 2 distance, angle,
        level, high-pass, low-pass, room. */
    std::array<FilmStripKnob, 2 * numKnobsPerCabinet> knobs;
    ImageSlider blendSlider;
    SliderMidiAware cab1PanSlider, cab2PanSlider;
    TextButtonMidiAware processingModeButton;
    /** Cabinet 1's six, then cabinet 2's, each in the order of Knob. */
    std::array<KnobListeningValueLabel, 2 * numKnobsPerCabinet> valueLabels;
    juce::ImageComponent cab1LoadWarning, cab2LoadWarning, cab1MissingFileWarning, cab2MissingFileWarning;
    juce::ImageComponent cab1InfoIcon, cab2InfoIcon;
    Tavrel::Array<Tavrel::File> cab1IRFiles{16}, cab2IRFiles{16};

    /** The twin gestures that the page holds open: per knob (cabinet × 6 + knob) and, for the
        positioners, per cabinet for distance and angle. */
    std::array<bool, 2 * numKnobsPerCabinet> knobTwinGesture{};
    std::array<std::array<bool, 2>, 2> micTwinGesture{};
    /** What the read-outs show, so that an idle tick with nothing changed formats no text. */
    std::array<int, 2> shownBlend{{-1, -1}};
    std::array<int, 2> shownPan{{-1000, -1000}};
    std::array<Tavrel::Variant, 2> shownModel{
        {Tavrel::Variant(Tavrel::Variant::Type::Object), Tavrel::Variant(Tavrel::Variant::Type::Object)}};

    JUCE_DECLARE_NON_COPYABLE(CabinetComponent)
};
