#pragma once

#include "Source/graphics/modules/stompboxes/StompboxControls.h"

/** The panel of the distortion ("Rattus"): Distortion and Filter above, Volume below them, the
    lamp between the upper knobs and the footswitch at the bottom. Every parameter of the model
    has a control. */
class ProcoRatComponent : public StompboxPanel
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

private:
    JUCE_DECLARE_NON_COPYABLE(ProcoRatComponent)
};
