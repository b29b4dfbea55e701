#pragma once

#include "Source/SarvikModuleEditor.h"
#include "Source/graphics/modules/effects/EffectPanelParts.h"
#include "tavrel_audio/tempo/TapTempoCalculator.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/ImageSlider.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

#include <array>
#include <memory>

/** The panel of the rack's dual delay (1240 × 304 reference units): thirteen knobs, the pan
    slider that spreads the two lines in mirror image, the power button and SPILLOVER, and in the
    middle a red screen with the type (ANALOG, DIGITAL), the mode (DUAL, SINGLE), BPM SYNC and the
    tempo, a TAP button per line and the two lines' times or note values.

    - Knobs and switches write the delay's parameters by index through the base; the pan slider
      writes "Pan B" and then "Pan A" as its mirror; DUAL and SINGLE write "Mode"; ANALOG and
      DIGITAL the "Model" metadata; TAP A and TAP B the line's "Delay Time" from tapped beats.
    - Every read-out maps its knob through the delay's own range and curve, so the value shown is
      the one the delay plays, and a typed value is taken back the same way. TIME spans 5 to
      2000 ms, LOW CUT 1 to 24000 Hz and HIGH CUT 0.001 to 24 kHz on the filters' taper, RATE 0.1
      to 10 Hz; a tap of N ms (5 to 2000) sets N ms, and a MIDI control learnt on a TAP button is
      mapped over the same 5 to 2000 ms.
    - Every idle tick shows the processors' state again: sync (TIME or TEMPO knobs and read-outs,
      TAP enabled or dimmed), mode (the active button lit and disabled, line B dimmed in single
      mode), type, tempo, the pan read-outs, and the screen read-outs re-read their knobs (the
      base's read-back sets knobs without notification).
    - The two tap histories (TAP A, TAP B) are process-wide, shared by every dual delay panel.

    The panel keeps no state of its own besides its widgets and the tempo last shown. Message
    thread only. */
class DualDelayComponent : public SarvikModuleEditor
{
public:
    static constexpr int numParameters = 19;
    static constexpr int referenceWidth = EffectPanelParts::referenceWidth;
    static constexpr int referenceHeight = EffectPanelParts::referenceHeight;

    /** The knobs, in member order. */
    enum Knob
    {
        mixA = 0,
        mixB,
        feedbackA,
        feedbackB,
        timeA,
        tempoA,
        timeB,
        tempoB,
        depth,
        rate,
        lowCut,
        highCut,
        offset,
        numKnobs
    };

    /** The text buttons, in member order. */
    enum Button
    {
        tapA = 0,
        tapB,
        bpmSync,
        spillover,
        dual,
        single,
        analog,
        digital,
        numButtons
    };

    /** The captions, in member order: eleven under the knobs, five on the screen. */
    static constexpr int numControlCaptions = 11;
    static constexpr int numCaptions = 16;

    /** The tap lines. */
    enum Line
    {
        lineA = 0,
        lineB = 1
    };

    /** A knob's read-out: the delay's range and curve of the parameter, decimals and unit. A
        note-value read-out has no range (noteValues set). */
    struct Readout
    {
        int parameter;
        double minimum, maximum;
        Tavrel::ScaleType curve;
        int decimals;
        char const* unit;
        bool noteValues;
        /** Shown on the screen and kept after a drag. */
        bool onScreen;
    };
    static Readout const& readoutOf(int knob);

    /** The range a tapped or learnt time is mapped over (the delay's "Delay Time"), ms. */
    static constexpr double shortestTimeMs = 5.0;
    static constexpr double longestTimeMs = 2000.0;

    /** The normalised "Delay Time" of a tapped interval: (ms - 5) / 1995, limited to 0 … 1. */
    static float timeValueOfTap(double ms) noexcept;

    /** The 21 note-value names, "1/32 T" to "2 D", built once when the program loads. */
    static Tavrel::Array<Tavrel::String> const delaySignatures;

    /** The tap history behind every panel's TAP A (lineA) or TAP B (lineB): 3 taps at most
        3000 ms apart, made on first use and kept until the program ends. */
    static Tavrel::TapTempoCalculator& tapCalculator(int line);

    /** The clock the TAP buttons read, milliseconds (null: the calculator's monotonic clock).
        Tests give their own times. */
    using TapClock = long long (*)();
    static void setTapClock(TapClock clock) noexcept;

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit DualDelayComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~DualDelayComponent() override;

    /** Centred, the rack font at height 10. */
    static void formatControlLabel(juce::Label& label);
    /** As formatControlLabel, in red. */
    static void formatScreenLabel(juce::Label& label);

    FilmStripKnob& getKnob(int knob) const { return *knobs[static_cast<size_t>(knob)]; }
    KnobListeningValueLabel& getReadout(int knob) const { return *readouts[static_cast<size_t>(knob)]; }
    TextButtonMidiAware& getButton(int button) const { return *buttons[static_cast<size_t>(button)]; }
    juce::Label& getCaption(int caption) const { return *captions[static_cast<size_t>(caption)]; }
    CenterFillSlider& getPanSlider() const { return *panSlider; }
    juce::Label& getPanReadout(int side) const { return side == 0 ? *panReadoutLeft : *panReadoutRight; }
    juce::Label& getBpmReadout() const { return *bpmReadout; }
    FilmStripToggleButton& getPowerButton() const { return *powerButton; }
    EffectPanelParts::RimLamp& getRimLamp() const { return *rimLamp; }
    float getTempoShown() const noexcept { return tempoShown; }

    void paint(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;
    /** Nothing: the panel is the same in every slot. */
    void onSlotIdChanged(int slotId) override;

private:
    void tap(int line);
    void panMoved();

    juce::Image background;
    std::unique_ptr<juce::Label> bpmReadout;
    std::array<std::unique_ptr<juce::Label>, numCaptions> captions;
    std::array<std::unique_ptr<FilmStripKnob>, numKnobs> knobs;
    std::unique_ptr<CenterFillSlider> panSlider;
    std::unique_ptr<FilmStripToggleButton> powerButton;
    std::array<std::unique_ptr<TextButtonMidiAware>, numButtons> buttons;
    std::unique_ptr<EffectPanelParts::RimLamp> rimLamp;
    std::array<std::unique_ptr<KnobListeningValueLabel>, numKnobs> readouts;
    std::unique_ptr<juce::Label> panReadoutLeft, panReadoutRight;
    float tempoShown = 0.0f;
    /** The knob values the pop-up read-outs were last given on a tick (NaN: none yet). */
    std::array<double, numKnobs> popupValues;

    JUCE_DECLARE_NON_COPYABLE(DualDelayComponent)
};
