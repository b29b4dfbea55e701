#pragma once

#include "Source/graphics/modules/stompboxes/StompboxControls.h"

/** The panel of the two-stage overdrive ("King"): stage A on the left around x = 270 with the
    red lamp, stage B on the right around x = 462 with the yellow lamp, each with Gain upper left,
    Tone upper right, Volume below them, the lamp between the upper knobs and the footswitch at
    the bottom. Stage B's controls are bound to the second stage's parameters (8 to 15) only.
    Presence, the two switches and the high-gain mode of each stage have no control; they keep
    what the module holds. The picture is centred 34 reference units left of the panel's centre,
    midway between the stages. */
class AnalogManKingOfToneComponent : public StompboxPanel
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

private:
    JUCE_DECLARE_NON_COPYABLE(AnalogManKingOfToneComponent)
};
