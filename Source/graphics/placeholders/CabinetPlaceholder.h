#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The cabinet page (module view 2) as the window holds it until the page itself goes in: empty,
    1600 × 900. */
class CabinetPlaceholder : public PlaceholderView
{
public:
    CabinetPlaceholder(SarvikAudioApplication& application, juce::String const& name) : PlaceholderView(application, name, 1600, 900) {}

    void refreshView() {}
};
