#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The amplifier page (module view 1). Stands in until the view itself is built: empty, 1600 × 900. */
class AmplifierComponent : public PlaceholderView
{
public:
    AmplifierComponent(SarvikAudioApplication& application, juce::String const& name)
        : PlaceholderView(application, name, 1600, 900)
    {}

    void refreshAllViews() {}
};
