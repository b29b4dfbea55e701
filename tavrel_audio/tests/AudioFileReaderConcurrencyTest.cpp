// Under test: AudioFile.
// The audio file's in-use hand-over between threads: a reload waits while another thread holds the
// samples.

#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_audio/tests/AudioFileImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include <sys/stat.h>

using namespace AudioFileImages;
using Tavrel::AudioFile;

namespace
{

int loadBytes(AudioFile& file, Bytes bytes, unsigned start = 0, unsigned count = 0, bool headerOnly = false)
{
    return file.LoadFromMemory(bytes.data(), static_cast<unsigned>(bytes.size()), start, count, headerOnly);
}

/** All decoded samples, channel after channel. */
std::vector<float> decoded(AudioFile const& file)
{
    std::vector<float> out;
    for (unsigned c = 0; c < file.GetChannels(); ++c)
    {
        float const* p = file.GetSafePt(c, false);
        if (p == nullptr)
            return {};
        out.insert(out.end(), p, p + file.GetSize());
    }
    return out;
}

} // namespace

TEST(AudioFileReader, ReloadWaitsWhileAnotherThreadHoldsTheSamples)
{
    AudioFile file;
    ASSERT_EQ(loadBytes(file, wav(fmtBody(1, 1, 44100, 16), le16({16384, 8192, 4096}))), 0);
    float* held = file.GetSafePt(0, true);
    ASSERT_NE(held, nullptr);

    std::atomic<bool> finished{false};
    Bytes next = wav(fmtBody(1, 1, 48000, 16), le16({-16384}));
    std::thread loader([&] {
        EXPECT_EQ(file.LoadFromMemory(next.data(), static_cast<unsigned>(next.size()), 0, 0, false), 0);
        finished = true;
    });
    // While the flag is up the old samples stay alive and the loader cannot finish.
    for (int i = 0; i < 20; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(finished.load());
        EXPECT_EQ(held[2], 4096.0f / 32768.0f);
    }
    file.GetSafePt(0, false);
    loader.join();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(file.GetRate(), 48000u);
    EXPECT_EQ(decoded(file), std::vector<float>{-0.5f});
}
