#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"

/** The plug-in's editor window. This is the part the module controller relies on: the window tells
    its listeners when it goes away (message 0) and when the rig's state should be written into the
    current program (message 1), and the controller asks it to refresh its views, show or hide the
    tuner and refresh the preset selector. The window itself fills these in. */
class SarvikAudioApplicationEditor : public Tavrel::juce_ext::AudioApplicationEditor, public Tavrel::MessageBroadcaster
{
public:
    struct Message
    {
        enum Type : int
        {
            Destroyed = 0,
            StateRequested = 1
        };

        static char const* getCategory() noexcept
        {
            static char const* const category = "SarvikAudioApplicationEditor";
            return category;
        }
    };

    SarvikAudioApplicationEditor(Tavrel::juce_ext::AudioApplication& application, juce::String const& name)
        : Tavrel::juce_ext::AudioApplicationEditor(application, name)
    {
    }

    /** Tells the listeners first, so none keeps a pointer to a window that is going away. */
    ~SarvikAudioApplicationEditor() override { sendMessage(Message::Destroyed); }

    /** Every view shows the modules now in the slots. */
    virtual void refreshAllViews() {}
    /** Shows the tuner when hidden, hides it when shown. */
    virtual void changeTunerVisibility() {}
    /** The preset selector shows the banks and presets as they are now. */
    virtual void refreshPresetSelector(bool /*rebuildMenu*/) {}

protected:
    void sendMessage(int type) { broadcastMessage(Tavrel::Message(type, Message::getCategory())); }
};
