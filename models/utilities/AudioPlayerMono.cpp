/*
 * Decodes an audio file held in memory, converts it to the component's sample rate and plays it
 * back in blocks. Loading a file or changing the rate builds a complete new SamplePlayer in
 * refreshSamplePlayer and publishes it; takeOverPublished later adopts it and carries the playing
 * position across. Start, end and length are counts paired with the rate they were measured at, so
 * a rate change can convert them through milliseconds before the rebuild.
 */
#include "models/utilities/AudioPlayerMono.h"

#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <cmath>
#include <limits>

namespace Tavrel
{

template <typename T>
AudioPlayerMono<T>::AudioPlayerMono(float sampleRate, bool loop)
    : AudioComponent(sampleRate),
      players(SamplePlayer<T>(loop)),
      looping(loop)
{
    startPoint = {0, sampleRate};
    endPoint = {0, sampleRate};
    length = {0, sampleRate};
}

template <typename T>
int AudioPlayerMono<T>::samplesFor(double ms, double rate)
{
    // Rounds up: 10.01 ms at 44100 Hz is 441.441, hence 442. The negated test below turns NaN,
    // counts under 1 and counts beyond int into 0.
    double const count = std::ceil(ms * rate / 1000.0);
    if (!(count >= 1.0 && count <= double(std::numeric_limits<int>::max())))
        return 0;
    return static_cast<int>(count);
}

template <typename T>
Result AudioPlayerMono<T>::setAudioFileFromMemory(unsigned char const* data, unsigned size, bool setLengthFromFile,
                                                  bool resetPlayRange)
{
    // The reader only reads the bytes.
    auto* const bytes = const_cast<unsigned char*>(data);
    if (audioFile.LoadFromMemory(bytes, size, 0, 0, false) < 0)
        return Result(false, "Error loading file");

    if (setLengthFromFile)
    {
        AudioFile header;
        if (header.LoadFromMemory(bytes, size, 0, 0, true) >= 0 && header.GetRate() > 0)
        {
            float const ms = static_cast<float>(header.GetSize()) / static_cast<float>(header.GetRate()) * 1000.0f;
            setAudioFileLength(std::max(0.0f, ms));
        }
    }

    // The end comes from the current player's size, so the length step must run first: a 500 ms
    // file at 48000 Hz has by then resized it to 24000 samples, and the end becomes 24000.
    if (resetPlayRange)
    {
        takeOverPublished();
        SamplePlayer<T>& player = players.get();
        startPoint.count = 0;
        player.start = 0;
        double const rate = static_cast<double>(getSampleRate());
        double const copyMs = rate > 0.0 ? player.getSize() * 1000.0 / rate : 0.0;
        endPoint.count = samplesFor(copyMs, static_cast<double>(endPoint.rate));
        player.end = endPoint.count;
        player.limitRange();
    }

    refreshSamplePlayer();
    return Result(true, "OK");
}

template <typename T>
void AudioPlayerMono<T>::setAudioFileLength(float ms)
{
    takeOverPublished();
    SamplePlayer<T>& player = players.get();
    float const product = getSampleRate() * ms;
    double const count = std::ceil(static_cast<double>(product) / 1000.0);
    player.resize(count >= 1.0 && count <= double(std::numeric_limits<int>::max()) ? static_cast<int>(count) : 0);
    player.limitRange();
    length = {samplesFor(static_cast<double>(ms), static_cast<double>(length.rate)), length.rate};
}

template <typename T>
void AudioPlayerMono<T>::refreshSamplePlayer()
{
    unsigned const fileSize = audioFile.GetSize();
    float const* const channel = audioFile.GetSafePt(0, false);
    unsigned const fileRate = audioFile.GetRate();
    // Returning without publishing leaves the current player in use; a failed conversion below
    // ends the same way.
    if (fileSize == 0 || channel == nullptr || fileRate == 0)
        return;

    float const rate = getSampleRate();
    SamplePlayer<T> player(looping);
    if (static_cast<long long>(fileRate) == static_cast<long long>(rate))
    {
        player.resize(static_cast<int>(fileSize));
        for (unsigned i = 0; i < fileSize; ++i)
            player.samples[i] = static_cast<T>(channel[i]);
    }
    else
    {
        float const ratio = rate / static_cast<float>(fileRate);
        // Leaves room for the fractional tail: 1000 frames from 44100 to 48000 Hz make 1088.4,
        // hence 1089 samples.
        double const count = std::floor(double(fileSize) * double(ratio)) + 1.0;
        if (!(count >= 1.0 && count <= double(R8BrainResampler::maxLength)))
            return;
        player.resize(static_cast<int>(count));
        if (!R8BrainResampler::resample<float, double>(channel, static_cast<int>(fileSize), player.data(),
                                                       player.getSize(), static_cast<float>(fileRate), rate))
            return;
    }
    player.start = 0;
    player.end = player.getSize() - 1;
    // A recorded length overrides the size of the converted file; 0 keeps that size.
    if (length.count > 0)
        player.resize(length.count);
    player.start = startPoint.count;
    player.end = endPoint.count;
    player.position = player.start;
    player.limitRange();
    players.publish(player);
}

template <typename T>
void AudioPlayerMono<T>::takeOverPublished() noexcept
{
    // Read before update, which can change the player that get returns. A rebuilt player is
    // published at its start point, so without this copy playback would jump back after each
    // rebuild.
    int const position = players.get().position;
    if (players.update())
    {
        SamplePlayer<T>& player = players.get();
        player.position = position;
        player.limitRange();
    }
}

template <typename T>
void AudioPlayerMono<T>::getAndAdvance(T* out, int n) noexcept
{
    takeOverPublished();
    players.get().getAndAdvance(out, n);
}

template <typename T>
void AudioPlayerMono<T>::onSampleRateChange(float newRate)
{
    auto rescale = [newRate](Samples& s) {
        // The count must be converted before the old rate is overwritten: 44100 samples at 44100
        // Hz are 1000 ms, hence 48000 at 48000 Hz.
        s.count = s.rate > 0.0f ? samplesFor(s.count * 1000.0 / s.rate, static_cast<double>(newRate)) : 0;
        s.rate = newRate;
    };
    rescale(startPoint);
    rescale(endPoint);
    rescale(length);
    refreshSamplePlayer();
}

template <typename T>
void AudioPlayerMono<T>::onMemoryReset()
{
    // Adopting first makes the rewind use the newest player's start, not that of a player about to
    // be replaced.
    takeOverPublished();
    SamplePlayer<T>& player = players.get();
    player.position = player.start;
}

template class AudioPlayerMono<double>;

} // namespace Tavrel
