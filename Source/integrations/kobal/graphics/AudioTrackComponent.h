#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/graphics/LevelMeterComponent.h"
#include "Source/integrations/kobal/graphics/WaveformDisplayComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KobalMainComponent;

/** One track lane of the looper page: at the left a controller column (colour tab and number, the
    editable name, record-arm, mute and solo, level fader and pan with read-outs while dragged, two
    meters), to its right the waveform display with the track's takes.

    It keeps no state of the track: controls write the track at once, refreshControls() reads it
    anew, and the page's tick brings what changed in the engine (a project, a host, another view)
    into the controls. Solo and record-arm changes go to the page by action messages; the track's
    "takes updated" message refreshes the waveforms. Message thread only. */
class AudioTrackComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::Slider::Listener,
                            public juce::ActionBroadcaster,
                            public juce::ActionListener
{
public:
    struct Action
    {
        static juce::String const SoloStateChanged;
        static juce::String const RecordStateChanged;
    };

    AudioTrackComponent(AudioTrack& track, KobalAudioProcessor& engine, KobalMainComponent& owner);
    ~AudioTrackComponent() override;

    AudioTrack& getTrack() const noexcept { return audioTrack; }
    KobalMainComponent& getMainComponent() const noexcept { return mainComponent; }

    /** The colour of a track index (the number shown is index + 1), dark or bright; transparent
        black outside 0 … 7. The strip and the waveform display use the same table. */
    static juce::Colour getTrackColour(int trackIndex, bool bright);

    /** Arms or disarms the track for recording, as the arm button does, and tells the page. */
    void setRecordArmed(bool armed);
    /** The page's tick: the growing take while recording, the meters, and the engine's track state
        in the controls (without notification; a control being used is left alone). */
    void updateUi();
    /** Reads the track into the controls (without notification). */
    void refreshControls();
    /** refreshControls() and the waveforms. */
    void refreshComponent();
    void refreshValueLabelLevel();
    void refreshValueLabelPan();

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void actionListenerCallback(juce::String const& message) override;

private:
    AudioTrack& audioTrack;
    KobalAudioProcessor& processor;
    KobalMainComponent& mainComponent;

public:
    /** A meter whose repaints the page's repaint observer sees. */
    class Meter : public LevelMeterComponent
    {
    public:
        explicit Meter(AudioTrackComponent& strip);

    protected:
        void requestRepaint(juce::Rectangle<int> area) override;

    private:
        AudioTrackComponent& strip;
    };

    juce::Label nameLabel;
    juce::TextButton buttonRecordArm{"R"};
    juce::TextButton buttonMute{"M"};
    juce::TextButton buttonSolo{"S"};
    juce::Slider sliderLevel;
    juce::Slider sliderPan;
    juce::Label labelLevelValue;
    juce::Label labelPanValue;
    WaveformDisplayComponent waveformDisplay;
    Meter levelMeterLeft{*this};
    Meter levelMeterRight{*this};
    juce::Array<juce::Colour> darkTrackColours;
    juce::Array<juce::Colour> brightTrackColours;

private:
    void updateMeters();
    /** Repaints an area of a child, telling the page's repaint observer. */
    void requestRepaint(juce::Component& child, juce::Rectangle<int> area);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioTrackComponent)
};
