#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The software-update pop-up. Stands in until the view itself is built: empty, 530 × 252. */
class SoftwareUpdateViewComponent : public PlaceholderView
{
public:
    SoftwareUpdateViewComponent(SarvikAudioApplication& application, juce::String const& name) : PlaceholderView(application, name, 530, 252) {}
};
