#pragma once

#include "Source/graphics/modules/stompboxes/StompboxControls.h"

/** The panel of the distortion ("Rattus"): Distortion and Filter above, Volume below them, the
    lamp between the upper knobs and the footswitch at the bottom. Every parameter of the model
    has a control.

    The panel holds no state of its own: every control reads and writes a model parameter by
    index through the base (both processors, the idle read-back, MIDI learn). The lamp only shows
    its stage's status; the footswitch shows its pressed frame only while held. The value
    read-outs are built, attached and placed but not shown. Reference area 800 × 800. Message
    thread only. */
class ProcoRatComponent : public SarvikModuleEditor
{
public:
    static constexpr int numParameters = 4;
    static constexpr int numStages = 1;

    /** The knobs, in member order. */
    enum Knob
    {
        distortion = 0,
        filter,
        volume,
        numKnobs
    };

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit ProcoRatComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~ProcoRatComponent() override;

    FilmStripKnob& getKnob(int knob) const { return controls.getKnob(knob); }
    KnobListeningValueLabel& getReadout(int knob) const { return controls.getReadout(knob); }
    /** `stage`: the only stage, 0. */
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

    JUCE_DECLARE_NON_COPYABLE(ProcoRatComponent)
};
