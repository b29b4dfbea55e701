#pragma once

#include "Source/graphics/modules/stompboxes/StompboxControls.h"

/** The panel of the overdrive ("Scream"): Drive and Tone above, Level below them, the lamp
    between the upper knobs and the footswitch at the bottom, in a column at x = 332; the picture
    is centred 68 reference units left of the panel's centre, on that column. "Hot" has no
    control; it keeps what the module holds. */
class IbanezTS9Component : public StompboxPanel
{
public:
    static constexpr int numParameters = 5;
    static constexpr int numStages = 1;

    /** The knobs, in member order. */
    enum Knob
    {
        drive = 0,
        tone,
        level,
        numKnobs
    };

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit IbanezTS9Component(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~IbanezTS9Component() override;

private:
    JUCE_DECLARE_NON_COPYABLE(IbanezTS9Component)
};
