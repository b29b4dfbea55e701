#pragma once

// Fixtures of the looper page's editing tests: a page of its own over an engine of its own (no
// window), laid out so that pixels and samples convert exactly, synthesised mouse events and keys,
// and a pointer the page reads instead of the desktop's.

#include "Source/integrations/kobal/graphics/KobalMainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace LooperEditing
{
/** At this size and rate the timeline starts at x 260 and is 1024 pixels wide; with a 16-second
    view a pixel is exactly 750 samples, and lane i spans y 72 + 75 i … 146 + 75 i. */
constexpr int pageWidth = 1288;
constexpr int pageHeight = 768;
constexpr float rate = 48000.0f;
constexpr int samplesPerPixel = 750;
constexpr int timelineLeft = 260;

inline int xOf(int sample)
{
    return timelineLeft + sample / samplesPerPixel;
}
inline int yOf(int lane)
{
    return 72 + 75 * lane + 37;
}
/** The sample a page's x stands for. */
inline int sampleOf(int x)
{
    return (x - timelineLeft) * samplesPerPixel;
}

struct Page
{
    KobalAudioProcessor engine;
    std::unique_ptr<LooperJobRunner> jobs;
    std::unique_ptr<KobalMainComponent> view;
    KobalMainComponent::PointerState pointer;

    Page()
    {
        engine.setSampleRate(rate);
        engine.snapEnabled = false;
        engine.waveformViewSizeSeconds = 16.0f;
        jobs = std::make_unique<LooperJobRunner>(engine);
        view = std::make_unique<KobalMainComponent>(engine, *jobs);
        view->setSize(pageWidth, pageHeight);
        view->pointerState = [this] { return pointer; };
    }
    ~Page()
    {
        engine.setPlayingState(KobalAudioProcessor::PlayingState::stopped);
        view.reset();
        jobs.reset();
    }

    /** A take of frames on a track at a start, its audio a ramp that tells frames apart. */
    AudioTake* addTake(int track, int start, int frames)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                audio->setSample(c, i, 0.25f * std::sin(0.01f * static_cast<float>(i + start) + c));
        auto* take = AudioTake::make(track, audio, start).release();
        engine.tracks[track]->addAudioTake(take, false);
        return take;
    }

    juce::MouseEvent event(juce::Point<int> at, juce::Point<int> pressedAt, juce::ModifierKeys mods, bool dragged,
                           juce::Component* origin = nullptr)
    {
        juce::Time const now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                juce::MouseInputSource::defaultTiltY, view.get(),
                                origin != nullptr ? origin : view.get(), now, pressedAt.toFloat(), now, 1, dragged);
    }

    static juce::ModifierKeys held(juce::ModifierKeys keys)
    {
        return keys.withFlags(juce::ModifierKeys::leftButtonModifier);
    }

    void press(juce::Point<int> p, juce::ModifierKeys keys = {})
    {
        pointer = {p, held(keys)};
        view->mouseDown(event(p, p, held(keys), false));
    }
    void dragTo(juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys keys = {})
    {
        pointer = {to, held(keys)};
        view->mouseDrag(event(to, from, held(keys), true));
    }
    void release(juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys keys = {}, bool dragged = true)
    {
        pointer = {to, keys};
        view->mouseUp(event(to, from, held(keys), dragged));
    }
    /** A press and release at one point. */
    void click(juce::Point<int> p, juce::ModifierKeys keys = {})
    {
        press(p, keys);
        release(p, p, keys, false);
    }
    /** Press, drag events in steps, release. */
    void drag(juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys keys = {}, int steps = 4)
    {
        press(from, keys);
        for (int i = 1; i <= steps; ++i)
            dragTo(from, from + (to - from) * i / steps, keys);
        release(from, to, keys);
    }
    bool key(juce::KeyPress const& k) { return view->keyPressed(k, view.get()); }
    static juce::KeyPress command(char letter)
    {
        return juce::KeyPress(letter, juce::ModifierKeys::commandModifier, 0);
    }

    std::vector<AudioTake*> takesOf(int track) const
    {
        auto const& list = engine.tracks[track]->getAudioTakes();
        return std::vector<AudioTake*>(list.begin(), list.end());
    }
    int takeCount() const
    {
        int n = 0;
        for (auto* track : engine.tracks)
            n += track->getAudioTakes().size();
        return n;
    }
};

/** Every take's fields and audio identity, to tell whether anything changed. */
struct TakeRecord
{
    AudioTake const* take;
    int track, start, end, front, back;
    void const* audio;
    bool operator==(TakeRecord const& o) const
    {
        return take == o.take && track == o.track && start == o.start && end == o.end && front == o.front
               && back == o.back && audio == o.audio;
    }
};

inline std::vector<std::vector<TakeRecord>> recordTakes(KobalAudioProcessor const& engine)
{
    std::vector<std::vector<TakeRecord>> all;
    for (auto* track : engine.tracks)
    {
        all.emplace_back();
        for (auto* t : track->getAudioTakes())
            all.back().push_back({t, t->trackIndex, t->startIndex, t->endIndex, t->startIndexOffset, t->endIndexOffset,
                                  t->buffer.get()});
    }
    return all;
}
} // namespace LooperEditing
