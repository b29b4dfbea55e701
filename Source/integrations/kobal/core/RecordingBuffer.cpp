/*
 * Grows the chunk chain of a recording and copies finished audio out of it. A first chunk is there
 * from construction; provideSpace() then adds at most one per call, and the new chunk becomes
 * visible to the audio thread through chunkCount.
 */
#include "Source/integrations/kobal/core/RecordingBuffer.h"

#include <algorithm>

RecordingBuffer::RecordingBuffer(int chunkFrames) : framesPerChunk(std::max(1, chunkFrames))
{
    storage.reserve(16);
    addChunk();
}

void RecordingBuffer::addChunk()
{
    int const count = chunkCount.load(std::memory_order_relaxed);
    if (count >= maxChunks)
        return;
    auto const index = static_cast<std::size_t>(count);
    for (int channel = 0; channel < 2; ++channel)
    {
        // Not cleared: only written frames ever become take audio.
        storage.emplace_back(new float[static_cast<std::size_t>(framesPerChunk)]);
        chunkData[index][static_cast<std::size_t>(channel)] = storage.back().get();
    }
    // Stored last, with release order: write() loads the count with acquire, so a chunk it counts
    // already has both channel pointers set.
    chunkCount.store(count + 1, std::memory_order_release);
}

bool RecordingBuffer::provideSpace()
{
    int const written = std::max(getFramesWritten(0), getFramesWritten(1));
    int const count = chunkCount.load(std::memory_order_relaxed);
    if (count >= maxChunks)
        return false;
    // With 48000-frame chunks and one allocated, 24000 written frames leave exactly half and add
    // nothing; 24001 leave 23999 and add a chunk.
    if (static_cast<long long>(count) * framesPerChunk - written >= framesPerChunk / 2)
        return false;
    addChunk();
    return true;
}

void RecordingBuffer::copyTo(juce::AudioBuffer<float>& destination, int from, int n) const
{
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = destination.getWritePointer(channel);
        int done = 0;
        while (done < n)
        {
            int const position = from + done;
            int const chunk = position / framesPerChunk;
            int const offset = position % framesPerChunk;
            // A run ends at the chunk's edge: with 4-frame chunks, 6 frames from frame 3 are
            // copied as 1, 4 and 1.
            int const run = std::min(n - done, framesPerChunk - offset);
            std::copy_n(chunkData[static_cast<std::size_t>(chunk)][static_cast<std::size_t>(channel)] + offset, run,
                        out + done);
            done += run;
        }
    }
}
