// Under test: BrevantiLumoOverdrive, SimpleCompressor, BrevantiReverb, DualDelay, MultiChorus,
// AnalogManKingOfTone, ProcoRat and TS7.
// Every model the factory builds, after non-finite input: played, hit by a burst of NaN and
// infinities, then reset as the application resets its memory, each returns to the output a fresh
// copy gives for silence (its rest output), and nothing it outputs afterwards is non-finite.

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/effects/BrevantiReverb.h"
#include "models/effects/DualDelay.h"
#include "models/effects/MultiChorus.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "models/pedals/TS7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using Tavrel::AudioProcessor;
using Processor = Tavrel::ProgrammableSpecializedAudioProcessor<double>;
using RoutingMode = AudioProcessor::RoutingMode;

struct ModelCase
{
    char const* name;
    bool stereo; // the effects run in stereo, the stomp boxes and the amplifier in mono
    std::function<std::unique_ptr<Processor>()> make;
};

template <typename T>
std::function<std::unique_ptr<Processor>()> maker(char const* name)
{
    return [name]() { return std::unique_ptr<Processor>(new T(name, 44100.0f)); };
}

std::vector<ModelCase> const& factoryModels()
{
    static std::vector<ModelCase> const models = {
        {"King", false, maker<Tavrel::AnalogManKingOfToneDual>("King")},
        {"Comp", false, maker<Tavrel::SimpleCompressor>("Comp")},
        {"Scream", false, maker<Tavrel::TS7>("Scream")},
        {"Rattus", false, maker<Tavrel::ProcoRat>("Rattus")},
        {"Brevanti Lumo Overdrive", false, maker<Tavrel::BrevantiLumoOverdrive>("Brevanti Lumo Overdrive")},
        {"Dual Delay", true, maker<Tavrel::DualDelay>("Dual Delay")},
        {"Reverb", true, maker<Tavrel::BrevantiReverb>("Reverb")},
        {"Chorus", true, maker<Tavrel::MultiChorus>("Chorus")},
    };
    return models;
}

constexpr int blockSize = 128;

std::unique_ptr<Processor> prepared(ModelCase const& model, float rate)
{
    std::unique_ptr<Processor> p = model.make();
    p->setSampleRate(rate);
    p->setBlockSize(blockSize);
    p->setRoutingMode(model.stereo ? RoutingMode::Stereo : RoutingMode::Mono);
    return p;
}

/** Runs x through the processor in blocks, the right channel the left one negated; returns the
    left output (and the right one in `right` for stereo models). */
std::vector<double> run(Processor& p, bool stereo, std::vector<double> const& x, std::vector<double>* right = nullptr)
{
    std::vector<double> y(x.size()), yr(x.size());
    std::vector<double> l(blockSize), r(blockSize);
    for (std::size_t done = 0; done < x.size(); done += blockSize)
    {
        int const n = static_cast<int>(std::min<std::size_t>(blockSize, x.size() - done));
        for (int i = 0; i < n; ++i)
        {
            l[static_cast<std::size_t>(i)] = x[done + static_cast<std::size_t>(i)];
            r[static_cast<std::size_t>(i)] = -x[done + static_cast<std::size_t>(i)];
        }
        if (stereo)
            p.processStereo(l.data(), r.data(), l.data(), r.data(), n);
        else
            p.processMono(l.data(), l.data(), n);
        std::copy(l.begin(), l.begin() + n, y.begin() + static_cast<long>(done));
        std::copy(r.begin(), r.begin() + n, yr.begin() + static_cast<long>(done));
    }
    if (right != nullptr)
        *right = stereo ? yr : std::vector<double>();
    return y;
}

/** A plucked low string with its harmonics, loud enough to drive every model. */
std::vector<double> playing(float rate, int length)
{
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        double const t = i / static_cast<double>(rate);
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2.0 * 3.141592653589793 * 82.41 * h * t) / h;
        x[static_cast<std::size_t>(i)] = 0.4 * v * std::exp(-2.0 * t);
    }
    return x;
}

} // namespace

TEST(FactoryModels, EveryModelReturnsToItsRestOutputAfterANonFiniteBurstAndAMemoryReset)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    for (float rate : {48000.0f, 96000.0f})
        for (ModelCase const& model : factoryModels())
        {
            SCOPED_TRACE(testing::Message() << model.name << " at " << rate);
            std::unique_ptr<Processor> hit = prepared(model, rate);
            std::unique_ptr<Processor> fresh = prepared(model, rate);

            // Playing, a burst of NaN and infinities (and a value beyond any float) in the middle of
            // a block, more playing; then the application's memory reset and silence.
            std::vector<double> x = playing(rate, static_cast<int>(rate / 4));
            std::size_t const burst = x.size() / 2 + 37;
            for (std::size_t i = 0; i < 64; ++i)
                x[burst + i] = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -1e300);
            run(*hit, model.stereo, x);
            hit->resetMemory();
            fresh->resetMemory();

            std::vector<double> const silence(static_cast<std::size_t>(rate / 2), 0.0);
            std::vector<double> rightHit, rightFresh;
            std::vector<double> const y = run(*hit, model.stereo, silence, &rightHit);
            std::vector<double> const rest = run(*fresh, model.stereo, silence, &rightFresh);
            double worst = 0.0;
            for (std::size_t i = 0; i < y.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(y[i])) << i;
                worst = std::max(worst, std::fabs(y[i] - rest[i]));
                if (model.stereo)
                {
                    ASSERT_TRUE(std::isfinite(rightHit[i])) << i;
                    worst = std::max(worst, std::fabs(rightHit[i] - rightFresh[i]));
                }
            }
            EXPECT_LE(worst, 1e-9) << "largest difference from the rest output";

            // And the model plays again as a fresh copy does.
            std::vector<double> const again = run(*hit, model.stereo, playing(rate, static_cast<int>(rate / 8)));
            std::vector<double> const reference = run(*fresh, model.stereo, playing(rate, static_cast<int>(rate / 8)));
            double energy = 0.0, referenceEnergy = 0.0;
            for (std::size_t i = 0; i < again.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(again[i])) << i;
                energy += again[i] * again[i];
                referenceEnergy += reference[i] * reference[i];
            }
            EXPECT_NEAR(energy, referenceEnergy, 1e-6 * referenceEnergy + 1e-12);
        }
}
