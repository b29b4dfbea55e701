#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The tuner pop-up. Stands in until the view itself is built: empty, 880 × 419. */
class TunerComponent : public PlaceholderView
{
public:
    explicit TunerComponent(SarvikAudioApplication& application) : PlaceholderView(application, "TunerView", 880, 419) {}
};
