#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The graphic equalizer page (module view 3). Stands in until the view itself is built: empty, 1600 × 900. */
class EqualizerComponent : public PlaceholderView
{
public:
    EqualizerComponent(SarvikAudioApplication& application, juce::String const& name) : PlaceholderView(application, name, 1600, 900) {}
};
