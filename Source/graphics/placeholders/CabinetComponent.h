#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The cabinet page (module view 2). Stands in until the view itself is built: empty, 1600 × 900. */
class CabinetComponent : public PlaceholderView
{
public:
    CabinetComponent(SarvikAudioApplication& application, juce::String const& name)
        : PlaceholderView(application, name, 1600, 900)
    {}

    void refreshView() {}
};
