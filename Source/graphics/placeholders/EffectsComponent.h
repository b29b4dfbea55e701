#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The effects rack page (module view 4). Stands in until the view itself is built: empty, 1600 × 820. */
class EffectsComponent : public PlaceholderView
{
public:
    explicit EffectsComponent(SarvikAudioApplication& application)
        : PlaceholderView(application, "EffectsView", 1600, 820)
    {}

    void refreshAllViews() {}
};
