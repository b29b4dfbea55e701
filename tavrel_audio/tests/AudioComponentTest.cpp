/*
 * Checks how AudioComponent handles changes of sample rate and block size, memory resets and
 * memory copies, by observing the virtual hooks it calls. Recorder turns hook calls into lines of
 * text in one list, so a single comparison proves which hooks ran, in what order and with what
 * arguments. A change passes through a request hook first, and only an accepted one is stored and
 * then announced by two change hooks. CopyOnly and CopyBoth do the same for the copy hooks with a
 * state value and counters, which shows which override was reached.
 */
#include "tavrel_audio/processors/AudioComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Tavrel::AudioComponent;
using Tavrel::Result;

namespace
{

/** Records its hooks as text; may refuse changes. */
class Recorder : public AudioComponent
{
public:
    explicit Recorder(float rate = 44100.0f) : AudioComponent(rate) {}

    std::vector<std::string> calls;
    // While set, the request hook still records the question but answers with a failure, so a test
    // sees the request and then the absence of change hooks.
    bool refuseRate = false;
    bool refuseBlockSize = false;

    // The default request hooks, reachable for inspection.
    Result defaultRateRequest(float rate) { return AudioComponent::onSampleRateChangeRequested(rate); }
    // The qualified call bypasses virtual dispatch, so Recorder's own override is not entered and
    // nothing is added to the list.
    Result defaultBlockSizeRequest(int size) { return AudioComponent::onBlockSizeChangeRequested(size); }

protected:
    // NaN gets a fixed text because converting it to an integer is undefined. Other values lose
    // their fraction, so 44100.0f becomes "44100" and the expected strings stay short.
    static std::string number(double v) { return std::isnan(v) ? "nan" : std::to_string(static_cast<long long>(v)); }

    Result onSampleRateChangeRequested(float rate) override
    {
        // Reading the stored rate inside the hook fixes the moment of the call: the old rate must
        // still be in place while the request is being decided.
        calls.push_back("rateRequested " + number(rate) + " stored " + number(getSampleRate()));
        return refuseRate ? Result::failure("refused") : Result::ok();
    }
    Result onBlockSizeChangeRequested(int size) override
    {
        calls.push_back("blockRequested " + number(size));
        return refuseBlockSize ? Result::failure("refused") : Result::ok();
    }
    void onSampleRateChange(float rate) override
    {
        // By now the getter must already return the new rate, the opposite of what the request
        // hook sees.
        calls.push_back("rate " + number(rate) + " stored " + number(getSampleRate()));
    }
    void onSampleRateChange(float oldRate, float rate) override
    {
        calls.push_back("rate " + number(oldRate) + " -> " + number(rate));
    }
    void onBlockSizeChange(int size) override
    {
        calls.push_back("block " + number(size) + " stored " + number(getBlockSize()));
    }
    void onBlockSizeChange(int oldSize, int size) override
    {
        calls.push_back("block " + number(oldSize) + " -> " + number(size));
    }
    void onMemoryReset() override { calls.push_back("reset"); }
};

using Calls = std::vector<std::string>;

} // namespace

TEST(AudioComponent, NewComponentHasItsRateAndBlockSizeZeroAndCallsNoHook)
{
    Recorder c(48000.0f);
    EXPECT_EQ(c.getSampleRate(), 48000.0f);
    EXPECT_EQ(c.getBlockSize(), 0);
    EXPECT_TRUE(c.calls.empty());
}

TEST(AudioComponent, RateChangeAsksThenCallsOneArgumentThenTwoArgumentHook)
{
    Recorder c;
    c.setSampleRate(96000.0f);
    EXPECT_EQ(c.calls, (Calls{"rateRequested 96000 stored 44100", "rate 96000 stored 96000", "rate 44100 -> 96000"}));
    EXPECT_EQ(c.getSampleRate(), 96000.0f);
}

TEST(AudioComponent, BlockSizeChangeAsksThenCallsOneArgumentThenTwoArgumentHook)
{
    Recorder c;
    c.setBlockSize(512);
    c.setBlockSize(1024);
    // The second change starts from 512 and not from 0, which shows that the old size passed to
    // the hook is the one last stored.
    EXPECT_EQ(c.calls, (Calls{"blockRequested 512", "block 512 stored 512", "block 0 -> 512", "blockRequested 1024",
                              "block 1024 stored 1024", "block 512 -> 1024"}));
    EXPECT_EQ(c.getBlockSize(), 1024);
}

TEST(AudioComponent, SettingTheCurrentValueAgainCallsNoHookAtAll)
{
    Recorder c;
    c.setSampleRate(44100.0f);
    // Zero is the block size of a new component, so even the first call with 0 is no change.
    c.setBlockSize(0);
    EXPECT_TRUE(c.calls.empty());
    c.setBlockSize(256);
    c.calls.clear();
    c.setBlockSize(256);
    EXPECT_TRUE(c.calls.empty());
}

TEST(AudioComponent, RefusedChangesKeepTheValueAndRunNoChangeHook)
{
    Recorder c;
    c.refuseRate = true;
    c.refuseBlockSize = true;
    c.setSampleRate(22050.0f);
    c.setBlockSize(64);
    // Only the two questions are recorded. Any "rate" or "block" line would mean a change hook ran
    // despite the refusal.
    EXPECT_EQ(c.calls, (Calls{"rateRequested 22050 stored 44100", "blockRequested 64"}));
    EXPECT_EQ(c.getSampleRate(), 44100.0f);
    EXPECT_EQ(c.getBlockSize(), 0);
}

TEST(AudioComponent, NaNRateAlwaysCountsAsAChange)
{
    Recorder c;
    float const nan = std::numeric_limits<float>::quiet_NaN();
    c.setSampleRate(nan);
    c.setSampleRate(nan);
    // NaN compares unequal even to itself, so the second identical call is a change too: two calls
    // with three hooks each give 6 entries. Entry 3 opens the second round and already sees NaN
    // stored.
    EXPECT_EQ(c.calls.size(), 6u);
    EXPECT_EQ(c.calls[3], "rateRequested nan stored nan");
    EXPECT_TRUE(std::isnan(c.getSampleRate()));
}

TEST(AudioComponent, BaseAcceptsZeroAndNegativeBlockSizes)
{
    Recorder c;
    c.setBlockSize(-5);
    EXPECT_EQ(c.getBlockSize(), -5);
    c.setBlockSize(0);
    EXPECT_EQ(c.getBlockSize(), 0);
    // 0 to -5 and -5 back to 0 are both real changes, with three hook calls each.
    EXPECT_EQ(c.calls.size(), 6u);
}

TEST(AudioComponent, DefaultRequestHooksAcceptWithOkAndCodeZero)
{
    Recorder c;
    for (Result const& r : {c.defaultRateRequest(1.0f), c.defaultBlockSizeRequest(-1)})
    {
        EXPECT_TRUE(r.success);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.message.equals("OK"));
    }
}

TEST(AudioComponent, ResetMemoryCallsTheResetHook)
{
    Recorder c;
    c.resetMemory();
    EXPECT_EQ(c.calls, (Calls{"reset"}));
}

namespace
{

/** Overrides only the plain memory copy. */
class CopyOnly : public AudioComponent
{
public:
    CopyOnly() : AudioComponent(44100.0f) {}
    int state = 0;
    int copies = 0;

protected:
    void onMemoryCopy(AudioComponent const& other) override
    {
        // The cast is unchecked, so the source must really be a CopyOnly or a class derived from
        // it.
        state = static_cast<CopyOnly const&>(other).state;
        ++copies;
    }
};

/** Overrides both copies: the crossfade copy takes only half the state. */
class CopyBoth : public CopyOnly
{
public:
    int crossfadeCopies = 0;

protected:
    void onMemoryCopyForCrossfade(AudioComponent const& other) override
    {
        // Halving makes the two kinds of copy distinguishable by value: 42 arrives as 21 here but
        // as 42 through the plain copy.
        state = static_cast<CopyBoth const&>(other).state / 2;
        ++crossfadeCopies;
    }
};

} // namespace

TEST(AudioComponent, MemoryCopiesReachTheOverridingClass)
{
    CopyOnly source, plain, forCrossfade;
    source.state = 42;
    plain.copyMemory(source);
    forCrossfade.copyMemoryForCrossfade(source);
    EXPECT_EQ(plain.state, 42);
    EXPECT_EQ(plain.copies, 1);
    // The crossfade copy falls back to the plain copy when only that is overridden.
    EXPECT_EQ(forCrossfade.state, 42);
    EXPECT_EQ(forCrossfade.copies, 1);

    CopyBoth both, bothSource;
    bothSource.state = 42;
    both.copyMemoryForCrossfade(bothSource);
    EXPECT_EQ(both.state, 21);
    EXPECT_EQ(both.crossfadeCopies, 1);
    // Zero plain copies shows that an overridden crossfade hook replaces the fallback and does not
    // run in addition to it.
    EXPECT_EQ(both.copies, 0);
}

TEST(AudioComponent, ClassWithoutMemoryHooksCopiesNothing)
{
    // Recorder overrides neither copy hook, so both calls end in the base class defaults, and the
    // list would reveal any other hook they triggered.
    Recorder a, b;
    a.copyMemory(b);
    a.copyMemoryForCrossfade(b);
    EXPECT_TRUE(a.calls.empty());
}
