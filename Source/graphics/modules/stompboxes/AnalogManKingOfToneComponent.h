#pragma once

#include "Source/graphics/modules/stompboxes/StompboxControls.h"

/** The panel of the two-stage overdrive ("King"): stage A on the left around x = 270 with the
    red lamp, stage B on the right around x = 462 with the yellow lamp, each with Gain upper left,
    Tone upper right, Volume below them, the lamp between the upper knobs and the footswitch at
    the bottom. Stage B's controls are bound to the second stage's parameters (8 to 15) only.
    Presence, the two switches and the high-gain mode of each stage have no control; they keep
    what the module holds. The picture is centred 34 reference units left of the panel's centre,
    midway between the stages.

    The panel holds no state of its own: every control reads and writes a model parameter by
    index through the base (both processors, the idle read-back, MIDI learn). The lamp only shows
    its stage's status; the footswitch shows its pressed frame only while held. The value
    read-outs are built, attached and placed but not shown. Reference area 800 × 800. Message
    thread only. */
class AnalogManKingOfToneComponent : public SarvikModuleEditor
{
public:
    static constexpr int numParameters = 16;
    static constexpr int numStages = 2;

    /** The knobs, in member order. */
    enum Knob
    {
        volumeA = 0,
        toneA,
        gainA,
        volumeB,
        toneB,
        gainB,
        numKnobs
    };

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit AnalogManKingOfToneComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~AnalogManKingOfToneComponent() override;

    FilmStripKnob& getKnob(int knob) const { return controls.getKnob(knob); }
    KnobListeningValueLabel& getReadout(int knob) const { return controls.getReadout(knob); }
    /** `stage`: the stage (0 for A, 1 for B). */
    FilmStripToggleButton& getFootswitch(int stage = 0) const { return controls.getFootswitch(stage); }
    FilmStripToggleButton& getLamp(int stage = 0) const { return controls.getLamp(stage); }
    /** Where the background picture is fitted, in the panel's coordinates. */
    juce::Rectangle<float> getBackgroundArea() const { return controls.backgroundArea(*this); }

    void paint(juce::Graphics& g) override;
    /** The base has read the parameters back into the knobs without notification: the read-outs
        take the new values here. */
    void onIdle() override;
    void onResize() override;

private:
    StompboxControls controls;

    JUCE_DECLARE_NON_COPYABLE(AnalogManKingOfToneComponent)
};
