#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The stomp-box page (module view 0). Stands in until the view itself is built: empty, 1600 × 820. */
class StompboxesComponent : public PlaceholderView
{
public:
    explicit StompboxesComponent(SarvikAudioApplication& application)
        : PlaceholderView(application, "StompboxesView", 1600, 820)
    {}

    void refreshAllViews() {}
};
