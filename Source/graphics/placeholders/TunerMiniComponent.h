#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The compact tuner shown beside the tuner button. Stands in until the view itself is built: empty, 72 × 104. */
class TunerMiniComponent : public PlaceholderView
{
public:
    explicit TunerMiniComponent(SarvikAudioApplication& application) : PlaceholderView(application, "TunerMiniView", 72, 104) {}
};
