#pragma once

#include "Source/SarvikModuleEditor.h"
#include "Source/graphics/modules/effects/EffectPanelParts.h"
#include "tavrel_components/parameters/Curves.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

#include <array>
#include <atomic>
#include <memory>

/** The rack panel of the three-model reverb (1240 × 304 reference units): six knobs, the power
    button, the SPILLOVER switch, the DIGITAL, CHAMBER and STUDIO type buttons and the rim lamp
    around the whole panel, over the reverb's own artwork.

    Knobs and switches are bound to the reverb's parameters by index; the type buttons write the
    "Model" metadata and show it again on every idle tick (the current type lit and not
    clickable). Each knob's read-out shows the value the reverb works with, through the
    parameter's own range and curve: MIX the wet level in percent (0 to 200 %), DECAY the time
    in percent (10 to 100 %), SPREAD in percent (50 to 150 %), LOW CUT and HIGH CUT the filter
    frequencies. Text typed into a read-out is read back through the same mapping.

    SPREAD only acts in the effect slots: in any other slot, and while the module waits in the
    controller's cache, it is dimmed and disabled. The slot may be announced from any thread
    (a host restoring a state); the knob follows it at the next idle tick.

    The rim lamp shows the Status parameter and takes no clicks. The panel keeps no state of
    its own. Message thread only, except onSlotIdChanged. */
class BrevantiReverbComponent : public SarvikModuleEditor
{
public:
    static constexpr int numParameters = 11;
    static constexpr int referenceWidth = EffectPanelParts::referenceWidth;
    static constexpr int referenceHeight = EffectPanelParts::referenceHeight;
    /** Knobs and the power button are drawn at this share of their picture's frame. */
    static constexpr float controlShare = EffectPanelParts::controlShare;
    static constexpr float dimmedAlpha = 0.4f;
    /** The caption font height in reference units (10 until the first layout). */
    static constexpr float captionFontHeight = EffectPanelParts::labelReferenceFontHeight;

    /** The knobs, in member order. */
    enum Knob
    {
        mix = 0,
        preDelay,
        decay,
        spread,
        lowCut,
        highCut,
        numKnobs
    };

    /** The type buttons, in member order. */
    enum Type
    {
        digital = 0,
        studio,
        chamber,
        numTypes
    };

    /** How a knob's read-out shows its parameter: the physical range of the parameter times
        the display scale (percent, kHz), on the parameter's own curve. */
    struct Readout
    {
        int parameter;
        char const* caption;
        double minimum, maximum;
        Tavrel::ScaleType curve;
        int decimals;
        char const* unit;
        /** Physical value × scale = the number shown. */
        double scale;
        int centreX, centreY;
        int captionX, captionY;
    };

    static Readout const& readout(int knob);
    /** The "Model" metadata value of a type button. */
    static Tavrel::String const& typeValue(int type);

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit BrevantiReverbComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~BrevantiReverbComponent() override;

    /** Centred, the rack's font at height 10. */
    void formatControlLabel(juce::Label& label);

    FilmStripKnob& getKnob(int knob) const { return *knobs[static_cast<size_t>(knob)]; }
    KnobListeningValueLabel& getReadout(int knob) const { return *readouts[static_cast<size_t>(knob)]; }
    juce::Label& getCaption(int knob) const { return *captions[static_cast<size_t>(knob)]; }
    TextButtonMidiAware& getTypeButton(int type) const { return *typeButtons[static_cast<size_t>(type)]; }
    TextButtonMidiAware& getSpilloverSwitch() const { return *spillover; }
    FilmStripToggleButton& getPowerButton() const { return *power; }
    FilmStripToggleButton& getRimLamp() const { return *rim; }

    void paint(juce::Graphics& g) override;
    /** Shows the current type, the slot's SPREAD state and the knobs' read-outs. */
    void onIdle() override;
    void onResize() override;
    /** Any thread: remembered for the next idle tick. */
    void onSlotIdChanged(int slotId) override;

private:
    static constexpr int noSlotYet = -1000;

    void showSlot();
    void showType();

    juce::Image background;
    std::array<std::unique_ptr<juce::Label>, numKnobs> captions;
    std::array<std::unique_ptr<FilmStripKnob>, numKnobs> knobs;
    std::unique_ptr<FilmStripToggleButton> power;
    std::unique_ptr<TextButtonMidiAware> spillover;
    std::unique_ptr<EffectPanelParts::RimLamp> rim;
    std::array<std::unique_ptr<TextButtonMidiAware>, numTypes> typeButtons;
    std::array<std::unique_ptr<KnobListeningValueLabel>, numKnobs> readouts;
    /** The knob values the read-outs were last given on a tick (NaN: none yet). */
    std::array<double, numKnobs> readoutValues;
    /** The slot last announced, and the one the SPREAD knob shows. */
    std::atomic<int> announcedSlot{noSlotYet};
    int shownSlot = noSlotYet;

    JUCE_DECLARE_NON_COPYABLE(BrevantiReverbComponent)
};
