// Under test: NoiseGate and SimpleCompressor.
// What every dynamics processor (noise gate, compressor pedal) must do: silence in gives silence
// out at every rate and setting, non-finite input is forgotten after a memory reset (the output
// then equals that of a fresh processor), and once prepared nothing on the audio path allocates:
// blocks of both sample types, parameter changes, rate-independent resets.

#include "models/dynamics/NoiseGate.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using namespace Tavrel;

// One processor type under test. All three tests loop over kinds(), so a new entry there is
// covered without further changes.
struct Kind
{
    char const* name;
    // Hands over a new, independently owned instance on every call; the reset test relies on this
    // to compare a used processor with an unused one.
    std::function<std::unique_ptr<ProgrammableSpecializedAudioProcessor<double>>(float rate)> make;
};

std::vector<Kind> const& kinds()
{
    static std::vector<Kind> const list = {
        {"NoiseGate", [](float rate) { return std::make_unique<NoiseGate>("Noise Gate", rate); }},
        {"SimpleCompressor", [](float rate) { return std::make_unique<SimpleCompressor>("Comp", rate); }},
    };
    return list;
}

// Builds at 44100 Hz first and then sets the wanted rate, so the tests run on a processor whose
// rate was changed after construction, as well as its block size.
std::unique_ptr<ProgrammableSpecializedAudioProcessor<double>> prepared(Kind const& kind, float rate, int block)
{
    auto p = kind.make(44100.0f);
    p->setSampleRate(rate);
    p->setBlockSize(block);
    return p;
}

/** Settings that make the processor act on a guitar-level signal: lowest threshold, fastest times,
    highest ratio. */
void makeActive(ProgrammableSpecializedAudioProcessor<double>& p)
{
    // Values are normalized, 0 being the low end of a range; Ratio alone goes to its high end.
    // Index 0 is left as constructed.
    for (int i = 1; i < p.getNumParameters(); ++i)
        p.setParameterValue(i, p.getParameterName(i).equals("Ratio") ? 1.0f : 0.0f);
}

// Takes the signal by value and processes it in place, so input and output share a buffer and the
// caller's copy survives. Processor state carries over from one call to the next.
std::vector<double> run(ProgrammableSpecializedAudioProcessor<double>& p, std::vector<double> x, int block)
{
    for (std::size_t done = 0; done < x.size(); done += static_cast<std::size_t>(block))
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488.
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - done));
        p.processMono(x.data() + done, x.data() + done, n);
    }
    return x;
}

TEST(DynamicsProcessors, SilenceInGivesSilenceOut)
{
    for (Kind const& kind : kinds())
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 176400.0f})
            for (bool active : {false, true})
            {
                SCOPED_TRACE(kind.name);
                auto p = prepared(kind, rate, 512);
                if (active)
                    makeActive(*p);
                // Also after real signal: the tail of a gate or a released compressor is silent too.
                run(*p, AmplifierTestSignals::pluckedGuitar(rate, 0.2, 0.5), 512);
                // No reset in between, so the zeros meet whatever envelope and gain the guitar
                // signal left behind.
                std::vector<double> const y = run(*p, std::vector<double>(4096, 0.0), 512);
                for (double v : y)
                    ASSERT_EQ(v, 0.0) << rate;
            }
}

TEST(DynamicsProcessors, NonFiniteInputIsForgottenAfterAMemoryReset)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    std::vector<double> const x = AmplifierTestSignals::pluckedGuitar(48000.0, 0.3, 0.8);
    for (Kind const& kind : kinds())
        for (double bad : {nan, inf, -inf})
        {
            SCOPED_TRACE(kind.name);
            auto p = prepared(kind, 48000.0f, 256);
            auto fresh = prepared(kind, 48000.0f, 256);
            makeActive(*p);
            // Both need the same settings, or the final comparison would fail for reasons
            // unrelated to the reset.
            makeActive(*fresh);

            std::vector<double> poisoned = x;
            // A stride of 997 is four blocks of 256 less 27, so the bad samples fall at shifting
            // places within a block: 100, 73, 46 and so on.
            for (std::size_t i = 100; i < poisoned.size(); i += 997)
                poisoned[i] = bad;
            std::vector<double> const y = run(*p, poisoned, 256);
            bool anyNonFinite = false;
            for (double v : y)
                anyNonFinite = anyNonFinite || !std::isfinite(v);
            EXPECT_TRUE(anyNonFinite) << "the bad samples reach the output, so the owner resets";

            // The reset must clear the memory but keep the settings, since p is not made active
            // again. The comparison is sample-exact, and a NaN left in either output fails it
            // because NaN never equals itself.
            p->resetMemory();
            EXPECT_EQ(run(*p, x, 256), run(*fresh, x, 256)) << bad;
        }
}

TEST(DynamicsProcessors, TheAudioPathAllocatesNothing)
{
    std::vector<double> const x = AmplifierTestSignals::pluckedGuitar(96000.0, 0.2, 0.5);
    int const block = 512;
    for (Kind const& kind : kinds())
    {
        SCOPED_TRACE(kind.name);
        auto p = prepared(kind, 96000.0f, block);
        // All buffers are allocated before the counting scope opens, so that only the processor's
        // own allocations can be counted.
        std::vector<double> y(x.size());
        std::vector<float> xf(block, 0.1f), yf(block);
        // Starts at -1 so that a count that was never taken cannot pass as zero.
        long allocations = -1;
        {
            TestAllocations::Scope scope;
            for (int round = 0; round < 3; ++round)
            {
                // The values differ from round to round, so the setters get real changes to apply,
                // and some may exceed 1: index 3 in round 2 would give 1.04.
                for (int i = 0; i < p->getNumParameters(); ++i)
                    p->setParameterValue(i, 0.37f * static_cast<float>(round) + 0.1f * static_cast<float>(i));
                // Parameter 0 is then driven to both ends by hand, so that blocks are processed in
                // either state.
                p->setParameterValue(0, 1.0f);
                for (std::size_t done = 0; done + block <= x.size(); done += block)
                    p->processMono(const_cast<double*>(x.data()) + done, y.data() + done, block);
                // The float overload is a separate path and could need a conversion buffer, so it
                // is counted too.
                p->processMono(xf.data(), yf.data(), block);
                p->setParameterValue(0, 0.0f);
                p->processMono(xf.data(), yf.data(), block);
                p->resetMemory();
            }
            // Read inside the scope and checked outside it, which keeps the test framework's own
            // allocations out of the count.
            allocations = scope.allocations();
        }
        EXPECT_EQ(allocations, 0);
    }
}

} // namespace
