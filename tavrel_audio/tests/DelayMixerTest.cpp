/*
 * Checks a delay line mixed with its dry input, first alone and then as the two instances inside a
 * crossfader. A whole-sample read counts back from the sample just written, a fractional read from
 * the advanced write position, so the same delay of one or more yields samples one apart. Many
 * inputs are ramps, which makes an output value name the input it came from. The crossfader tests
 * set parameters on the crossfader, run blocks and then inspect its instances or count
 * allocations.
 */
#include "tavrel_audio/processors/DelayMixer.h"
#include "tavrel_audio/processors/ProcessorCrossfader.h"

#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

using Mixer = Tavrel::DelayMixer<float>;
using MixerCrossfader = Tavrel::ProcessorCrossfader<Mixer, float>;

/** The cabinet's configuration: 10 ms at the rate in a ring of twice that, mix 0 on both. */
std::unique_ptr<MixerCrossfader> makeCabinetCrossfader(float rate)
{
    // Rounded up so the delay covers at least 10 ms: 44100 gives 441 samples and a ring of 882.
    int const delay = static_cast<int>(std::ceil(rate / 100.0f));
    auto crossfader = std::make_unique<MixerCrossfader>(Tavrel::AutoPointer<Mixer>(new Mixer(rate, 2 * delay, delay)),
                                                        Tavrel::AutoPointer<Mixer>(new Mixer(rate, 2 * delay, delay)),
                                                        10.0f, Tavrel::ScaleType::Linear);
    crossfader->addCrossfadedParameter(Mixer::Parameters::DelayMilliseconds);
    crossfader->addCrossfadedParameter(Mixer::Parameters::DelaySamples);
    crossfader->setParameter(Mixer::Parameters::Mix, 0.0f);
    return crossfader;
}

// A mix of 0 weights the delayed sample by 0 and the input by 1, so equality is exact in either
// read mode. The 1000 inputs exceed the ring of 882, so the write position wraps before the line
// is inspected.
TEST(DelayMixer, MixZeroPassesTheInputWhileFillingTheLine)
{
    for (bool fractional : {false, true})
    {
        SCOPED_TRACE(fractional);
        Mixer mixer(44100.0f, 882, 441);
        mixer.setFractionalDelay(fractional);
        mixer.setParameter(Mixer::Parameters::Mix, 0.0f);
        for (int n = 1; n <= 1000; ++n)
            ASSERT_EQ(static_cast<float>(n), mixer.process(static_cast<float>(n))) << n;
        // The line holds the input all the same: 441 samples back from the last write (1000).
        EXPECT_EQ(560.0f, mixer.get(441));
        // The next input is number 1001 and the whole-sample read goes back 441 from it, to 560.
        // get(441) found the same value because it counts from the advanced write position.
        mixer.setParameter(Mixer::Parameters::Mix, 1.0f);
        mixer.setFractionalDelay(false);
        EXPECT_EQ(560.0f, mixer.process(0.0f));
    }
}

// The two reads are set together but bounded differently: the whole-sample delay may be 0, the
// fractional one stays at one sample or more. DelaySamples drops fractions of a sample, and a
// negative sample count or a NaN in milliseconds ends at 0.
TEST(DelayMixer, DelayParametersSetBothReads)
{
    struct Case
    {
        float rate;
        int id;
        float value;
        int samples;
        double lineMs;
        // What the fractional read uses, so a delay of 0 shows up here as one sample, about 0.0227
        // ms at 44100 Hz.
        float mixerMs;
    };
    Case const cases[] = {
        {44100.0f, Mixer::Parameters::DelaySamples, 441.0f, 441, 10.0, 441.0f / 44100.0f * 1000.0f},
        {44100.0f, Mixer::Parameters::DelaySamples, 0.0f, 0, 0.0, 1.0f / 44100.0f * 1000.0f},
        {44100.0f, Mixer::Parameters::DelaySamples, 12.9f, 12, 12.0 / 44100.0 * 1000.0, 12.0f / 44100.0f * 1000.0f},
        {44100.0f, Mixer::Parameters::DelaySamples, -4.0f, 0, 0.0, 1.0f / 44100.0f * 1000.0f},
        {48000.0f, Mixer::Parameters::DelayMilliseconds, 10.0f, 480, 10.0, 10.0f},
        {44100.0f, Mixer::Parameters::DelayMilliseconds, 10.0f, 441, 10.0, 441.0f / 44100.0f * 1000.0f},
        {44100.0f, Mixer::Parameters::DelayMilliseconds, 0.0f, 0, 0.0, 1.0f / 44100.0f * 1000.0f},
        {44100.0f, Mixer::Parameters::DelayMilliseconds, std::nanf(""), 0, 0.0, 1.0f / 44100.0f * 1000.0f},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, id " << c.id << ", " << c.value);
        Mixer mixer(c.rate, 2048, 100);
        mixer.setParameter(c.id, c.value);
        EXPECT_EQ(c.samples, mixer.getDelayInSamples());
        EXPECT_DOUBLE_EQ(c.lineMs, mixer.getDelayInMillis());
        EXPECT_FLOAT_EQ(c.mixerMs, mixer.getMixerDelay());
        // The millisecond parameter reads back the fractional read's delay, so setting 0 does not
        // read back as 0.
        EXPECT_EQ(mixer.getMixerDelay(), mixer.getParameter(Mixer::Parameters::DelayMilliseconds));
    }

    Mixer mixer(44100.0f, 2048, 100);
    mixer.setParameter(Mixer::Parameters::DelaySamples, 0.0f);
    EXPECT_NEAR(0.0226757, mixer.getMixerDelay(), 1e-7);
    mixer.setParameter(Mixer::Parameters::DelaySamples, 441.0f);
    EXPECT_EQ(441.0f, mixer.getParameter(Mixer::Parameters::DelaySamples));
    mixer.setParameter(Mixer::Parameters::Mix, 0.25f);
    EXPECT_EQ(0.25f, mixer.getParameter(Mixer::Parameters::Mix));
    EXPECT_EQ(0.0f, mixer.getParameter(7));
    mixer.setParameter(7, 3.0f); // unknown ids change nothing
    EXPECT_EQ(441, mixer.getDelayInSamples());
    EXPECT_EQ(0.25f, mixer.getMix());

    // A delay beyond the ring is cut to the longest the ring holds; the ring keeps its size.
    for (int id : {Mixer::Parameters::DelaySamples, Mixer::Parameters::DelayMilliseconds})
    {
        // The same number means 5000 samples for one id and 220500 for the other; both end at
        // 2047, one less than the ring size.
        mixer.setParameter(id, 5000.0f);
        EXPECT_EQ(2047, mixer.getDelayInSamples());
        EXPECT_EQ(2048, mixer.getSize());
        EXPECT_EQ(2047.0f, mixer.getParameter(Mixer::Parameters::DelaySamples));
    }
}

// With delay 3 and mix 0.25, input 5 meets the delayed 2 and gives 2 × 0.25 + 0.75 × 5 = 4.25.
TEST(DelayMixer, IntegerReadMixesTheDelayedSample)
{
    Mixer mixer(1000.0f, 16, 3);
    mixer.setParameter(Mixer::Parameters::Mix, 0.25f);
    std::vector<float> outputs;
    for (int n = 1; n <= 8; ++n)
        outputs.push_back(mixer.process(static_cast<float>(n)));
    for (int n = 1; n <= 8; ++n)
    {
        float const delayed = n > 3 ? static_cast<float>(n - 3) : 0.0f;
        float const x = static_cast<float>(n);
        EXPECT_EQ(delayed * 0.25f + (1.0f - 0.25f) * x, outputs[n - 1]) << n;
    }

    // Delay 0: the delayed sample is the current input.
    mixer.setParameter(Mixer::Parameters::DelaySamples, 0.0f);
    // Mix 1 removes the dry path, so a match shows that the input is written before the delayed
    // read takes place.
    mixer.setParameter(Mixer::Parameters::Mix, 1.0f);
    for (float x : {3.0f, -2.0f, 0.5f})
        EXPECT_EQ(x, mixer.processIntegerDelay(x));
}

// At input 20 with delay 4 a whole-sample read would give 16; the fractional one gives 17, which
// tells the two apart.
TEST(DelayMixer, FractionalReadUsesTheMixerDelay)
{
    // 1 kHz: one sample per millisecond, so the mixer delay in ms is the read position in samples.
    Mixer mixer(1000.0f, 64, 4);
    mixer.setFractionalDelay(true);
    EXPECT_TRUE(mixer.isFractionalDelay());
    mixer.setParameter(Mixer::Parameters::Mix, 1.0f);
    mixer.setParameter(Mixer::Parameters::DelaySamples, 4.0f);
    float last = 0.0f;
    for (int n = 1; n <= 20; ++n)
        last = mixer.process(static_cast<float>(n));
    // After the write and the advance, delay 1 is the newest sample: delay 4 reads the input of three
    // samples before it.
    EXPECT_EQ(17.0f, last);

    // Delay 0 still reads one sample back (the mixer delay is at least one sample's worth).
    mixer.setParameter(Mixer::Parameters::DelaySamples, 0.0f);
    EXPECT_EQ(21.0f, mixer.process(21.0f));

    // Half-way mix at a fractional read: the line's interpolation, mixed with the dry input.
    Mixer half(1000.0f, 64, 2);
    half.setFractionalDelay(true);
    half.setParameter(Mixer::Parameters::Mix, 0.5f);
    for (int n = 1; n <= 10; ++n)
        half.process(static_cast<float>(n));
    // The constructor's delay of 2 applies here: 5 + 5.5 gives 10.5, while a whole-sample read
    // would mix in 9 and give 10.
    float const y = half.process(11.0f); // reads 2 samples back from the advanced write: 10
    EXPECT_EQ(10.0f * 0.5f + 11.0f * 0.5f, y);
}

TEST(DelayMixer, RateChangeKeepsTheDelayInMilliseconds)
{
    auto const owner = makeCabinetCrossfader(44100.0f);
    MixerCrossfader& crossfader = *owner;
    for (Mixer* mixer : {&crossfader.getActive(), &crossfader.getStandby()})
    {
        EXPECT_EQ(441, mixer->getDelayInSamples());
        EXPECT_EQ(882, mixer->getSize());
    }
    EXPECT_EQ(441, crossfader.getFadeLength());
    // One call has to reach both instances and the fade length. The new delay of 882 samples
    // exceeds the 881 that a ring of 882 can hold, so the rings have to grow too.
    crossfader.setSampleRate(88200.0f);
    EXPECT_EQ(882, crossfader.getFadeLength());
    for (Mixer* mixer : {&crossfader.getActive(), &crossfader.getStandby()})
    {
        EXPECT_EQ(88200.0f, mixer->getSampleRate());
        EXPECT_EQ(882, mixer->getDelayInSamples());
        EXPECT_DOUBLE_EQ(10.0, mixer->getDelayInMillis());
        EXPECT_FLOAT_EQ(10.0f, mixer->getMixerDelay()) << "the fractional read keeps its time";
        EXPECT_EQ(882.0f, mixer->getParameter(Mixer::Parameters::DelaySamples));
    }
}

// A delay change waits for the next block, then goes to the standby while the active instance
// keeps its own delay. When the fade is over the two swap roles, and the old instance is cleared
// and given the new delay.
TEST(DelayMixer, CabinetCrossfaderFadesADelayChangeOver441Samples)
{
    auto const owner = makeCabinetCrossfader(44100.0f);
    MixerCrossfader& crossfader = *owner;
    crossfader.setBlockSize(64);
    crossfader.setParameter(Mixer::Parameters::Mix, 1.0f);
    Mixer* const first = &crossfader.getActive();
    Mixer* const second = &crossfader.getStandby();

    std::vector<float> block(64);
    int sample = 0;
    auto run = [&]() {
        for (float& x : block)
            x = static_cast<float>(++sample);
        crossfader.process(block.data(), block.data(), 64);
    };
    // These 1280 samples outlast both the 441-sample delay and the fade, so the line is filled and
    // any fade started by setting Mix is over.
    for (int i = 0; i < 20; ++i)
        run();
    EXPECT_FALSE(crossfader.isCrossfading());

    crossfader.setParameter(Mixer::Parameters::DelaySamples, 100.0f);
    EXPECT_EQ(441, first->getDelayInSamples()) << "nothing reaches an instance before the block";
    int blocks = 0;
    // One block has to run before isCrossfading can turn true; the limit of 100 keeps an endless
    // fade from hanging the test.
    do
    {
        run();
        ++blocks;
        if (blocks == 1)
        {
            EXPECT_TRUE(crossfader.isCrossfading());
            EXPECT_EQ(100, second->getDelayInSamples());
            EXPECT_EQ(441, first->getDelayInSamples());
        }
    } while (crossfader.isCrossfading() && blocks < 100);
    // Six blocks cover only 384 samples, seven cover 448.
    EXPECT_EQ(7, blocks) << "441 samples need 7 blocks of 64";
    EXPECT_EQ(second, &crossfader.getActive());
    EXPECT_EQ(first, &crossfader.getStandby());
    // The old instance takes the delay that the new active one reports: its mixer delay in ms,
    // rounded up to whole samples (100 samples read back as 2.2675737 ms give 101).
    EXPECT_EQ(static_cast<int>(second->getParameter(Mixer::Parameters::DelaySamples)), first->getDelayInSamples());
    for (int d = 0; d <= first->getSize(); d += 7)
        ASSERT_EQ(0.0f, first->get(d)) << "and is cleared";

    // The new active instance continues with the delay it faded in.
    run();
    // By now 28 blocks have run, so sample is 1792 and the last output is input 1692.
    EXPECT_EQ(static_cast<float>(sample - 100), block[63]);
}

TEST(DelayMixer, MaximumDelayIsReservedWhenPreparedAndKeptAcrossRateChanges)
{
    Mixer mixer(44100.0f, 64, 10);
    // The constructor's ring holds 64 samples, so the room for 50 ms has to come from this
    // reserve.
    mixer.setMaximumDelayInMillis(50.0f);
    EXPECT_GE(mixer.getLongestDelayInRing(), 2205 + 1) << "50 ms at 44.1 kHz, and one more for the interpolated read";
    mixer.setSampleRate(192000.0f);
    EXPECT_GE(mixer.getLongestDelayInRing(), 9600 + 1);
    // Fits because the reserve is kept as a time: 50 ms is 9600 samples at this rate.
    mixer.setParameter(Mixer::Parameters::DelayMilliseconds, 50.0f);
    EXPECT_EQ(9600, mixer.getDelayInSamples());
    int const size = mixer.getSize();
    // With the reserve at 0, room for 19200 samples has to come from the delay in use when the
    // rate changes.
    mixer.setMaximumDelayInMillis(0.0f);
    mixer.setSampleRate(384000.0f);
    EXPECT_EQ(19200, mixer.getDelayInSamples()) << "a rate change keeps the delay in milliseconds";
    EXPECT_GT(mixer.getSize(), size);
}

/** Every value a delay parameter can take while the crossfader processes, at a rate whose ring
    was reserved for the owner's maximum: none of them allocates, each is reached (cut to the
    maximum beyond it) and the output stays finite. */
template <typename S>
void sweepEveryDelayParameter(bool fractional)
{
    using M = Tavrel::DelayMixer<S>;
    using C = Tavrel::ProcessorCrossfader<M, S>;
    float const maximumMs = 50.0f;
    C crossfader(Tavrel::AutoPointer<M>(new M(48000.0f, 960, 480)), Tavrel::AutoPointer<M>(new M(48000.0f, 960, 480)),
                 2.0f, Tavrel::ScaleType::Linear);
    crossfader.addCrossfadedParameter(M::Parameters::DelayMilliseconds);
    crossfader.addCrossfadedParameter(M::Parameters::DelaySamples);
    // Preparing: the owner's maximum on both instances, then the session's rate and block size.
    for (M* mixer : {&crossfader.getActive(), &crossfader.getStandby()})
    {
        // Set before setSampleRate, so that the ring for the final rate is sized during setup and
        // not in the counted part.
        mixer->setMaximumDelayInMillis(maximumMs);
        mixer->setFractionalDelay(fractional);
    }
    float const rate = 192000.0f;
    crossfader.setSampleRate(rate);
    crossfader.setBlockSize(64);
    crossfader.setParameter(M::Parameters::Mix, 0.5f);
    int const maximumSamples = static_cast<int>(std::ceil(maximumMs * rate / 1000.0f));

    struct Sweep
    {
        int id;
        float last;
        float step;
    };
    // Both sweeps visit the same 201 delays, as 0.25 ms at 192 kHz is 48 samples. The steps are
    // exact in float, so v gathers no rounding error that ceil would turn into an extra sample.
    Sweep const sweeps[] = {
        {M::Parameters::DelayMilliseconds, maximumMs, 0.25f},
        {M::Parameters::DelaySamples, static_cast<float>(maximumSamples), 48.0f},
    };
    std::vector<S> block(64);
    int sample = 0;
    auto run = [&]() {
        for (S& x : block)
            x = static_cast<S>(std::sin(0.01 * ++sample));
        crossfader.process(block.data(), block.data(), 64);
        for (S x : block)
            ASSERT_TRUE(std::isfinite(static_cast<double>(x)));
    };
    // A parameter is taken up at a block, so one run comes before the loop. The 2 ms fade is 384
    // samples, or 6 blocks; once it ends, getActive is the instance with the new delay.
    auto setAndFade = [&](int id, float value) {
        crossfader.setParameter(id, value);
        run();
        for (int guard = 0; crossfader.isCrossfading() && guard < 1000; ++guard)
            run();
    };

    // Counting starts once the crossfader, its rings and the block exist, as their own allocations
    // would spoil the zero.
    TestAllocations::Scope allocations;
    for (Sweep const& sweep : sweeps)
    {
        for (float v = 0.0f; v <= sweep.last; v += sweep.step)
        {
            setAndFade(sweep.id, v);
            int const expected = sweep.id == M::Parameters::DelayMilliseconds
                                     ? static_cast<int>(std::ceil(v * rate / 1000.0f))
                                     : static_cast<int>(v);
            ASSERT_EQ(expected, crossfader.getActive().getDelayInSamples()) << sweep.id << " at " << v;
        }
        // Past the owner's maximum and out of any range: cut to the ring, never grown.
        for (float v : {sweep.last * 2.0f, 1.0e9f, 3.0e38f, -5.0f, std::nanf("")})
        {
            // Going back to half the range gives each extreme a real change to make; otherwise
            // 1.0e9 would follow a value already cut to the same limit. 3.0e38 is near the largest
            // float, so scaling it by the rate in float overflows to infinity.
            setAndFade(sweep.id, sweep.last * 0.5f);
            setAndFade(sweep.id, v);
            int const delay = crossfader.getActive().getDelayInSamples();
            EXPECT_GE(delay, 0) << sweep.id << " at " << v;
            EXPECT_LE(delay, crossfader.getActive().getLongestDelayInRing()) << sweep.id << " at " << v;
        }
    }
    EXPECT_EQ(0, allocations.allocations());
    EXPECT_EQ(crossfader.getActive().getSize(), crossfader.getStandby().getSize());
}

TEST(DelayMixer, SweepingEveryDelayParameterWhileProcessingAllocatesNothing)
{
    for (bool fractional : {false, true})
    {
        SCOPED_TRACE(fractional);
        sweepEveryDelayParameter<float>(fractional);
        sweepEveryDelayParameter<double>(fractional);
    }
}

TEST(DelayMixer, ProcessingAllocatesNothing)
{
    auto const owner = makeCabinetCrossfader(48000.0f);
    MixerCrossfader& crossfader = *owner;
    crossfader.setBlockSize(128);
    crossfader.setParameter(Mixer::Parameters::Mix, 0.5f);
    // The read mode is set on the instances themselves, and on both, so a role swap does not
    // change how the delay is read.
    crossfader.getActive().setFractionalDelay(true);
    crossfader.getStandby().setFractionalDelay(true);
    std::vector<float> block(128, 0.5f);
    TestAllocations::Scope scope;
    for (int i = 0; i < 40; ++i)
    {
        // Changes fall on blocks 0, 10, 20 and 30 with about 2, 3, 4 and 5 ms. A 10 ms fade is 480
        // samples, or 4 blocks of 128, so each ends before the next begins.
        if (i % 10 == 0)
            crossfader.setParameter(Mixer::Parameters::DelayMilliseconds, 2.0f + static_cast<float>(i) * 0.1f);
        crossfader.process(block.data(), block.data(), 128);
    }
    EXPECT_EQ(0, scope.allocations());
}

} // namespace
