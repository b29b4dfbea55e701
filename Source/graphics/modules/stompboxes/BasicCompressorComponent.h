#pragma once

#include "Source/graphics/modules/stompboxes/StompboxControls.h"

/** The panel of the compressor ("Comp"): two small knobs above (Ratio left, Threshold right),
    Makeup below them, the lamp between the small knobs and the footswitch at the bottom. Attack
    and Release have no control; they keep what the module holds. The Threshold read-out spans
    the widened range the factory gives the module (-36 to 6 dB). */
class BasicCompressorComponent : public StompboxPanel
{
public:
    static constexpr int numParameters = 6;
    static constexpr int numStages = 1;

    /** The knobs, in member order. */
    enum Knob
    {
        threshold = 0,
        ratio,
        makeup,
        numKnobs
    };

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit BasicCompressorComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~BasicCompressorComponent() override;

private:
    JUCE_DECLARE_NON_COPYABLE(BasicCompressorComponent)
};
