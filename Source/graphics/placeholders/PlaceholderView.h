#pragma once

#include "Source/SarvikAudioApplication.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"

/** Base of the views and pop-ups that stand in the editor window until their own code lands: an
    empty editor of the final view's design size that paints nothing and takes no clicks. */
class PlaceholderView : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    PlaceholderView(SarvikAudioApplication& application, juce::String const& name, int width, int height)
        : AudioApplicationEditor(application, name)
    {
        setInterceptsMouseClicks(false, false);
        setReferenceSize(width, height);
    }
};
