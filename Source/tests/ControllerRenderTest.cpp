// Under test: SarvikController.
// The whole rig: the factory program "Balanced Start" placed by the controller (stomp boxes, the
// amplifier in its slot, the generated stand-in cabinets, EQ, delay, reverb) rendering a plucked
// guitar DI phrase at 48 kHz in 128-sample blocks. The output must be finite, free of DC, heard,
// more compressed than the DI, with the spectrum of a speaker cabinet; and on the offline host's
// DI phrase and a plucked low E it plays at the DI's level.

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikController.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_core/tests/FileTestSupport.h"
#include "tools/offline_host/DiPhrase.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using App = SarvikAudioApplication;

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** Plucked strings (a damped delay-line loop per note) at pick-up level: a few single notes,
    then a chord. Deterministic. */
std::vector<float> diPhrase(double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    struct Note
    {
        double start, frequency;
    };
    std::vector<Note> notes = {{0.0, 82.41}, {0.5, 110.0}, {1.0, 146.83}, {1.5, 196.0}};
    for (double f : {82.41, 123.47, 164.81, 207.65, 246.94, 329.63})
        notes.push_back({2.0 + 0.012 * static_cast<double>(notes.size() - 4), f});
    unsigned seed = 12345u;
    for (Note const& note : notes)
    {
        int const period = static_cast<int>(rate / note.frequency);
        std::vector<float> loop(static_cast<std::size_t>(period));
        for (float& v : loop)
        {
            seed = seed * 1664525u + 1013904223u;
            v = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.3f;
        }
        std::size_t const first = static_cast<std::size_t>(note.start * rate);
        for (std::size_t i = first, k = 0; i < out.size(); ++i, ++k)
        {
            std::size_t const a = k % loop.size();
            std::size_t const b = (k + 1) % loop.size();
            float const y = loop[a];
            loop[a] = 0.996f * 0.5f * (loop[a] + loop[b]);
            out[i] += y;
        }
    }
    return out;
}

/** Energy above 8 kHz over the whole energy: two cascaded second-order high-passes. */
double shareAbove8k(std::vector<float> const& x)
{
    double const w = 2.0 * M_PI * 8000.0 / rate;
    double const alpha = std::sin(w) / (2.0 * 0.7071);
    double const c = std::cos(w);
    double const a0 = 1.0 + alpha;
    double const b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x.begin(), x.end());
    for (int stage = 0; stage < 2; ++stage)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y)
        {
            double const out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    double high = 0, all = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        high += y[i] * y[i];
        all += static_cast<double>(x[i]) * x[i];
    }
    return all > 0 ? high / all : 0.0;
}

double rms(std::vector<float> const& x)
{
    double sum = 0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

double peak(std::vector<float> const& x)
{
    double p = 0;
    for (float v : x)
        p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

} // namespace

TEST(ControllerRender, TheFactoryRigSoundsLikeAnAmplifierThroughACabinet)
{
    App app;
    ASSERT_NE(app.controller.getInstance(Sarvik::Slot::Amplifier), nullptr);
    app.setPlayConfigDetails(2, 2, rate, blockSize);
    app.prepareToPlay(rate, blockSize);

    std::vector<float> const di = diPhrase(3.5);
    std::vector<float> left(di.size()), right(di.size());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start + blockSize <= di.size(); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample(0, i, di[start + static_cast<std::size_t>(i)]);
            buffer.setSample(1, i, di[start + static_cast<std::size_t>(i)]);
        }
        app.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            left[start + static_cast<std::size_t>(i)] = buffer.getSample(0, i);
            right[start + static_cast<std::size_t>(i)] = buffer.getSample(1, i);
        }
    }

    for (auto const* channel : {&left, &right})
    {
        for (float v : *channel)
            ASSERT_TRUE(std::isfinite(v));
        double mean = 0;
        for (float v : *channel)
            mean += v;
        mean /= static_cast<double>(channel->size());
        double const level = rms(*channel);
        EXPECT_LT(std::fabs(mean), 0.01 * level) << "no DC";
        // Heard: this phrase's chords are louder than the offline host's phrase and the rig
        // compresses them (the level test below holds the rig to the DI's level).
        EXPECT_GT(level, 0.35 * rms(di)) << "the rig is heard, within 9 dB of the DI";
        double const crestOut = peak(*channel) / level;
        double const crestIn = peak(di) / rms(di);
        EXPECT_LT(crestOut, 0.8 * crestIn) << "saturated: the peaks are flattened";
        EXPECT_LT(shareAbove8k(*channel), 0.01) << "a cabinet leaves little above 8 kHz";
    }
    EXPECT_GT(shareAbove8k(di), 2.0 * shareAbove8k(left)) << "the DI has more top than the rig";
}

namespace
{
/** The rig's output level against its input's, left and right, for a mono input. */
std::array<double, 2> levelAgainstTheInput(std::vector<float> const& input)
{
    App app;
    app.setPlayConfigDetails(2, 2, rate, blockSize);
    app.prepareToPlay(rate, blockSize);
    std::vector<float> left(input.size()), right(input.size());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample(0, i, input[start + static_cast<std::size_t>(i)]);
            buffer.setSample(1, i, input[start + static_cast<std::size_t>(i)]);
        }
        app.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            left[start + static_cast<std::size_t>(i)] = buffer.getSample(0, i);
            right[start + static_cast<std::size_t>(i)] = buffer.getSample(1, i);
        }
    }
    return {20.0 * std::log10(rms(left) / rms(input)), 20.0 * std::log10(rms(right) / rms(input))};
}
} // namespace

TEST(ControllerRender, TheFactoryRigPlaysWithinThreeDecibelsOfTheDI)
{
    struct Case
    {
        char const* name;
        std::vector<float> input;
    };
    Case const cases[] = {
        {"the offline host's DI phrase", offline_host::makeDiPhrase(rate).data[0]},
        {"a plucked E2", offline_host::makePluckedNote(rate, 40, 3.0).data[0]},
    };
    for (Case const& c : cases)
    {
        std::array<double, 2> const db = levelAgainstTheInput(c.input);
        std::printf("%s: left %+.2f dB, right %+.2f dB against the DI\n", c.name, db[0], db[1]);
        EXPECT_NEAR(db[0], 0.0, 3.0) << c.name;
        EXPECT_NEAR(db[1], 0.0, 3.0) << c.name;
    }
}

int main(int argc, char** argv)
{
    // A private data home whose resources hold the generated cabinets.
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-render-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    std::filesystem::path const cabinets =
        std::filesystem::path(home) / "Velmora" / "Brevanti Lumo OD" / "Resources" / "Cabinet";
    std::filesystem::create_directories(cabinets);
    for (auto const& entry : std::filesystem::directory_iterator(SARVIK_CABINET_ARCHIVE_DIR))
        std::filesystem::copy_file(entry.path(), cabinets / entry.path().filename());
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
