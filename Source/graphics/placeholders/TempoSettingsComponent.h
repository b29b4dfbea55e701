#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The tempo and metronome pop-up. Stands in until the view itself is built: empty, 640 × 360. */
class TempoSettingsComponent : public PlaceholderView
{
public:
    TempoSettingsComponent(SarvikAudioApplication& application, juce::String const& name) : PlaceholderView(application, name, 640, 360) {}
};
