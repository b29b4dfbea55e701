#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"

/** The MIDI assignments pop-up. Stands in until the view itself is built: empty, 900 × 780. */
class MidiSettingsComponent : public PlaceholderView
{
public:
    explicit MidiSettingsComponent(SarvikAudioApplication& application)
        : PlaceholderView(application, "MidiSettingsView", 900, 780)
    {}

    /** Re-reads the bindings into the tables; the stand-in only counts the requests. */
    void refreshContent() { ++refreshRequests; }
    int getRefreshRequestCount() const noexcept { return refreshRequests; }

private:
    int refreshRequests = 0;
};
