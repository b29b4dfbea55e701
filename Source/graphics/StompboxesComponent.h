#pragma once

#include "Source/graphics/SlotsViewComponent.h"

/** The stomp-box page (module view 0): a board of four stomp-box slots (slots 0 to 3), with fixed
    positions. Its content is as wide as the page, so nothing scrolls.

    The page is 1440 × 820 reference units, the height of a slot column: the window places it
    below its 80-unit header, and a taller page would reach 80 units beyond the window's bottom. */
class StompboxesComponent : public BasePedalboardComponent
{
public:
    static constexpr int positions = 4;
    static constexpr int referenceWidth = 1440;
    static constexpr int referenceHeight = SlotContentComponent::columnHeight;
    static constexpr char const* tagText =
        "Boost,Overdrive,Distortion,Modulation,Dynamics,Expression,Pitch,Ambience,Bass,Fuzz";
    /** The view name, which keys the page's clipboard entry. */
    static juce::String viewName() { return juce::String("Stompbox") + "View"; }
    static ModelSelectorLayout selectorLayout();

    explicit StompboxesComponent(SarvikAudioApplication& application);
};
