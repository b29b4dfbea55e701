#pragma once

#include "Source/graphics/SlotsViewComponent.h"

/** The effects page (module view 4): a rack of three effect slots (slots 10 to 12), with fixed
    positions, 1240 × 700 reference units. Its content is as tall as the page, so nothing
    scrolls. */
class EffectsComponent : public BaseRackmountComponent
{
public:
    static constexpr int positions = 3;
    static constexpr int referenceWidth = 1240;
    static constexpr int referenceHeight = 700;
    static constexpr char const* tagText = "Ambience,Dynamics,Equalizer,Expression,Modulation,Pitch";
    /** The view name, which keys the page's clipboard entry. */
    static juce::String viewName() { return juce::String("Effect") + "View"; }
    static ModelSelectorLayout selectorLayout();

    explicit EffectsComponent(SarvikAudioApplication& application);
};
