#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <vector>

class AudioTrackComponent;

/** The timeline part of a track lane: the beat grid, each take as a block in the track's colour
    with its waveform, an outline around selected takes and the take being recorded as a growing
    block. Its x 0 is the time of the engine's view offset, at the page's scale.

    Waveforms come from one thumbnail per take audio, built from the audio in memory on
    refreshWaveform() (never on a tick): a thumbnail belongs to the shared audio it was made from,
    so copies of a take share one, a take that moved to another place in the list keeps its own,
    and the thumbnails of audio no take holds any more go on the next refresh. A take whose audio
    has no thumbnail yet shows its block without a waveform. Only the part of a take inside the
    display and the area being painted is drawn. The take being recorded is drawn from the
    track's recording (start index and frames written), so it stops where the recording stopped.

    Takes no clicks: presses reach the strip, which hands them to the page. Message thread only. */
class WaveformDisplayComponent : public juce::Component, public juce::ChangeListener
{
public:
    WaveformDisplayComponent(AudioTrackComponent& strip, KobalAudioProcessor& engine, AudioTrack& track);
    ~WaveformDisplayComponent() override;

    /** Makes the thumbnails follow the take list (new audio gets one, audio no take holds loses
        its own) and repaints. */
    void refreshWaveform();

    /** Thumbnails held, one per distinct take audio of the last refresh. */
    int getNumThumbnails() const noexcept { return static_cast<int>(thumbnails.size()); }
    /** The thumbnail made from this audio, or null. */
    juce::AudioThumbnail const* getThumbnailFor(juce::AudioBuffer<float> const* audio) const noexcept;

    /** The x of a timeline sample index, in this display's coordinates. */
    double sampleToX(double sampleIndex) const noexcept;

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics&) override {}
    void resized() override {}
    void changeListenerCallback(juce::ChangeBroadcaster*) override {}

    static constexpr int samplesPerThumbnailSample = 128;

private:
    /** A thumbnail and the audio it was made from. It does not keep that audio alive: audio no take
        holds goes at once, and its thumbnail on the next refresh. */
    struct Thumbnail
    {
        juce::AudioBuffer<float> const* source = nullptr;
        std::weak_ptr<juce::AudioBuffer<float> const> audio;
        int frames = 0;
        double rate = 0.0;
        std::unique_ptr<juce::AudioThumbnail> thumbnail;

        /** An address alone could be that of newer audio made where freed audio was. */
        bool isOf(juce::AudioBuffer<float> const* buffer) const noexcept
        {
            return buffer != nullptr && source == buffer && !audio.expired();
        }
    };
    Thumbnail const* findThumbnail(juce::AudioBuffer<float> const* audio) const noexcept;
    void paintGrid(juce::Graphics& g) const;
    void paintTakes(juce::Graphics& g, juce::Rectangle<int> clip);
    void paintRecording(juce::Graphics& g) const;
    /** The frames of a take's audio a thumbnail shows: its index span, never past its buffer. */
    static int thumbnailFrames(AudioTake const& take) noexcept;

    AudioTrackComponent& parentStrip;
    KobalAudioProcessor& processor;
    AudioTrack& track;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache{10};
    std::vector<Thumbnail> thumbnails;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformDisplayComponent)
};
