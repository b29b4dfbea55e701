#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The growing stereo audio of a recording: a chain of fixed-size chunks that the message thread
    adds ahead of the write position (provideSpace), so the audio thread writes without allocating.

    Audio thread: write(). Message thread: provideSpace(), the getters, and copyTo() once the audio
    thread can no longer write (the track clears its pointer and waits for the running block). Should
    the chunks run out (the message thread stalled for a whole chunk's length), further frames are
    dropped (the recording ends at the last frame that fitted) and hasOverflowed() tells. */
class RecordingBuffer
{
public:
    static constexpr int maxChunks = 1024;

    /** One chunk of chunkFrames frames (at least 1) is allocated at once. */
    explicit RecordingBuffer(int chunkFrames);
    RecordingBuffer(RecordingBuffer const&) = delete;
    RecordingBuffer& operator=(RecordingBuffer const&) = delete;

    // Audio thread.
    /** Writes the next frame of a channel; the timeline index of the first accepted frame becomes
        the start index. Channel 0 decides whether a frame fits; channel 1 follows that decision. */
    void write(int channel, float sample, int sampleIndex) noexcept
    {
        int const position = writePositions[channel].load(std::memory_order_relaxed);
        if (channel == 0)
            frameAccepted = !stopped && position / framesPerChunk < chunkCount.load(std::memory_order_acquire);
        if (!frameAccepted)
        {
            // Once a frame is lost the recording ends there: frames after a gap would play early.
            stopped = true;
            overflowed.store(true, std::memory_order_relaxed);
            return;
        }
        if (start.load(std::memory_order_relaxed) < 0)
            start.store(sampleIndex, std::memory_order_release);
        chunkData[static_cast<std::size_t>(position / framesPerChunk)][static_cast<std::size_t>(channel)]
                 [position % framesPerChunk] = sample;
        writePositions[channel].store(position + 1, std::memory_order_release);
    }

    // Message thread.
    /** Adds a chunk when less than half a chunk is left ahead of the write position. Returns
        whether one was added. */
    bool provideSpace();

    int getChunkFrames() const noexcept { return framesPerChunk; }
    int getCapacity() const noexcept { return chunkCount.load(std::memory_order_acquire) * framesPerChunk; }
    int getStartIndex() const noexcept { return start.load(std::memory_order_acquire); }
    int getFramesWritten(int channel) const noexcept { return writePositions[channel].load(std::memory_order_acquire); }
    bool hasOverflowed() const noexcept { return overflowed.load(std::memory_order_relaxed); }

    /** Copies n frames of both channels from frame `from` into frame 0 onward of destination. */
    void copyTo(juce::AudioBuffer<float>& destination, int from, int n) const;

private:
    void addChunk();

    int const framesPerChunk;
    std::vector<std::unique_ptr<float[]>> storage; // message thread only
    std::array<std::array<float*, 2>, maxChunks> chunkData{};
    std::atomic<int> chunkCount{0};
    std::atomic<int> writePositions[2] = {{0}, {0}};
    std::atomic<int> start{-1};
    std::atomic<bool> overflowed{false};
    bool frameAccepted = false; // audio thread only
    bool stopped = false;       // audio thread only
};
