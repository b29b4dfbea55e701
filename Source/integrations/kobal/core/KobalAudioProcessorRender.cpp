#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/core/LooperFiles.h"
#include "tavrel_dsp/resampling/R8BrainResampler.h"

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
            if (take->audioRate != 0.0)
                continue; // kept at another rate: its indices count that rate's frames, and it is silent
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
    if (!callOnMessageThread([&] { snapshot = takeRenderSnapshot(); }))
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

    // The region fits the timeline (ints); at another rate its length may not, and a WAV (RF64)
    // holds any length, but nothing beyond the timeline's own limit is accepted.
    std::int64_t const frames = last - start + 1;
    bool const converting = snapshot.rate != rate;
    std::int64_t const outFrames = converting ? resampledLength64(frames, snapshot.rate, rate) : frames;
    if (outFrames <= 0)
        return finish(writeError);
    if (outFrames > maximumTakeFrames)
        return finish(juce::Result::fail("The selection is too long to render at " + juce::String(rate) + " Hz"));

    // Mixed piece by piece: each track's takes laid down bottom first, so a later take covers an
    // earlier one as in playback, then added with its gain and pan.
    constexpr int piece = Tavrel::R8BrainResampler::pieceFrames;
    juce::AudioBuffer<float> trackPiece(2, piece), mixPiece(2, piece);
    auto mix = [&](float* const* into, int n, std::int64_t at) {
        if (stopping.load())
            return false;
        std::int64_t const first = start + at, final = first + n - 1;
        for (int c = 0; c < 2; ++c)
            std::fill_n(into[c], n, 0.0f);
        for (auto const& t : snapshot.tracks)
        {
            if (t.silent || t.takes.empty())
                continue;
            trackPiece.clear();
            bool any = false;
            for (auto const& take : t.takes)
            {
                std::int64_t const from = std::max<std::int64_t>(take.getVisibleStart(), first);
                std::int64_t const to = std::min<std::int64_t>(take.getVisibleEnd(), final);
                if (from > to)
                    continue;
                any = true;
                for (int c = 0; c < 2; ++c)
                    std::copy_n(take.getReadPointer(c) + (from - take.startIndex), static_cast<int>(to - from + 1),
                                trackPiece.getWritePointer(c, static_cast<int>(from - first)));
            }
            if (!any)
                continue;
            for (int c = 0; c < 2; ++c)
            {
                float const* in = trackPiece.getReadPointer(c);
                float const g = t.gain, p = t.panGains[c];
                for (int i = 0; i < n; ++i)
                    into[c][i] += in[i] * g * p;
            }
        }
        return true;
    };

    // Written beside the target and renamed over it once complete: a failed render leaves an
    // earlier file of that name as it was.
    juce::File const scratch = LooperFiles::scratchSibling(file, "rendering");
    bool ok = file.getParentDirectory().isDirectory();
    if (ok)
    {
        LooperFiles::Wav24Writer out(scratch, rate);
        auto write = [&](float const* const* channels, int n, std::int64_t) {
            return !stopping.load() && out.write(channels, n);
        };
        ok = out.isOpen();
        if (ok && converting)
            ok = Tavrel::R8BrainResampler::resampleInPieces(2, frames, outFrames, snapshot.rate, rate, mix, write);
        else
        {
            float* channels[2] = {mixPiece.getWritePointer(0), mixPiece.getWritePointer(1)};
            for (std::int64_t at = 0; ok && at < frames; at += piece)
            {
                int const n = static_cast<int>(std::min<std::int64_t>(piece, frames - at));
                ok = mix(channels, n, at) && write(channels, n, at);
            }
        }
        ok = out.finish() && ok;
    }
    if (!ok || !LooperFiles::renameEntry(scratch, file))
    {
        scratch.deleteFile();
        return finish(writeError);
    }
    return finish(juce::Result::ok());
}
