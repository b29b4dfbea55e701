#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The looper page over the application's looper engine. Stands in until the page itself is
    built: empty, 1600 × 820, paints nothing and takes no clicks. */
class KobalMainComponent : public juce::Component
{
public:
    explicit KobalMainComponent(KobalAudioProcessor& engine) : engine(engine)
    {
        setInterceptsMouseClicks(false, false);
        setSize(1600, 820);
    }

    KobalAudioProcessor& getEngine() const noexcept { return engine; }

private:
    KobalAudioProcessor& engine;
};
