#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KobalMainComponent;

/** One track lane of the looper page: the controller column (name, solo and record arm) at the
    left and the track's takes as blocks on the timeline. It reports solo and record-arm changes
    to the page by action messages and repaints when its track's takes change. Message thread only. */
class AudioTrackComponent : public juce::Component,
                            public juce::ActionBroadcaster,
                            public juce::ActionListener,
                            private juce::Button::Listener
{
public:
    struct Action
    {
        static juce::String const SoloStateChanged;
        static juce::String const RecordStateChanged;
    };

    AudioTrackComponent(AudioTrack& track, KobalAudioProcessor& engine, KobalMainComponent& owner);
    ~AudioTrackComponent() override;

    AudioTrack& getTrack() const noexcept { return track; }
    /** Arms or disarms the track for recording, as the arm button does, and tells the page. */
    void setRecordArmed(bool armed);
    /** Reads the track again (after a project load) and repaints. */
    void refreshComponent();
    /** The page's tick: follows the track's arm and solo state; repaints nothing while they stay. */
    void updateUi();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback(juce::String const& message) override;

    juce::Label labelName;
    juce::TextButton buttonSolo{"S"}, buttonRecord{"R"};

private:
    void buttonClicked(juce::Button* button) override;

    AudioTrack& track;
    KobalAudioProcessor& engine;
    KobalMainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioTrackComponent)
};
