#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/core/LooperFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

/** What a render reads, copied on the message thread: each track's playable takes (bottom first,
    sharing their audio) and its mixing fields, the last take end and the engine rate. */
struct KobalAudioProcessor::RenderSnapshot
{
    struct Track
    {
        std::vector<AudioTake> takes;
        float gain = 1.0f;
        float panGains[2] = {1.0f, 1.0f};
        bool silent = false;
    };
    std::vector<Track> tracks;
    std::int64_t lastIndex = 0;
    float rate = 0.0f;
};

KobalAudioProcessor::RenderSnapshot KobalAudioProcessor::takeRenderSnapshot() const
{
    RenderSnapshot snapshot;
    snapshot.rate = sampleRate;
    for (auto* track : tracks)
    {
        RenderSnapshot::Track copy;
        for (auto* take : track->getAudioTakes())
        {
            snapshot.lastIndex = std::max(snapshot.lastIndex, take->getVisibleEnd());
            if (AudioTrack::isPlayable(*take))
                copy.takes.push_back(*take);
        }
        copy.gain = track->getGain();
        copy.panGains[0] = track->getPanGain(0);
        copy.panGains[1] = track->getPanGain(1);
        // The live mute rule; another track's solo does not silence a track in a render.
        copy.silent = track->isMuted() && !track->isSoloed();
        snapshot.tracks.push_back(std::move(copy));
    }
    return snapshot;
}

juce::Result KobalAudioProcessor::render(juce::File const& file, int start, int end, float rate)
{
    RenderSnapshot snapshot;
    if (!LooperFiles::callOnMessageThread([&] { snapshot = takeRenderSnapshot(); }))
        return juce::Result::fail("Error writing file");

    std::int64_t last = end;
    if (end < 1)
        last = std::min<std::int64_t>(snapshot.lastIndex, std::numeric_limits<int>::max());
    if (start < 0 || start >= last)
        return juce::Result::fail("Invalid render time selection");

    sendActionMessage(Action::ProjectRenderStarted);
    auto finish = [this](juce::Result result) {
        sendActionMessage(Action::ProjectRenderEnded);
        return result;
    };
    auto const writeError = juce::Result::fail("Error writing file");
    if (!std::isfinite(rate) || rate <= 0.0f || !(snapshot.rate > 0.0f) || file.isDirectory())
        return finish(writeError);

    std::int64_t const frames64 = last - start + 1;
    if (frames64 > std::numeric_limits<int>::max()
        || resampledLength(static_cast<int>(frames64), snapshot.rate, rate) <= 0)
        return finish(writeError);
    int const frames = static_cast<int>(frames64);

    juce::AudioBuffer<float> mix, track;
    try
    {
        mix.setSize(2, frames);
        track.setSize(2, frames);
    }
    catch (std::bad_alloc const&)
    {
        return finish(writeError);
    }
    mix.clear();

    // Each track: its takes laid down bottom first, so a later take covers an earlier one as in
    // playback, then added with its gain and pan.
    for (auto const& t : snapshot.tracks)
    {
        if (t.silent || t.takes.empty())
            continue;
        track.clear();
        for (auto const& take : t.takes)
        {
            std::int64_t const from = std::max<std::int64_t>(take.getVisibleStart(), start);
            std::int64_t const to = std::min<std::int64_t>(take.getVisibleEnd(), last);
            if (from > to)
                continue;
            int const n = static_cast<int>(to - from + 1);
            for (int c = 0; c < 2; ++c)
                std::copy_n(take.getReadPointer(c) + (from - take.startIndex), n, track.getWritePointer(c, static_cast<int>(from - start)));
        }
        for (int c = 0; c < 2; ++c)
        {
            float const* in = track.getReadPointer(c);
            float* out = mix.getWritePointer(c);
            float const g = t.gain, p = t.panGains[c];
            for (int i = 0; i < frames; ++i)
                out[i] += in[i] * g * p;
        }
    }
    track.setSize(0, 0);

    if (snapshot.rate != rate && !resample(mix, snapshot.rate, rate))
        return finish(writeError);

    // Written beside the target and renamed over it once complete: a failed render leaves an
    // earlier file of that name as it was.
    juce::File const scratch = LooperFiles::scratchSibling(file, "rendering");
    if (!file.getParentDirectory().isDirectory() || !LooperFiles::writeWav24(scratch, mix, rate)
        || !LooperFiles::renameEntry(scratch, file))
    {
        scratch.deleteFile();
        return finish(writeError);
    }
    return finish(juce::Result::ok());
}
