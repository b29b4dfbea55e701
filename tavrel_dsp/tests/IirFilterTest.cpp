// Under test: IIRFilter.

#include "tavrel_dsp/filters/IIRFilter.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace IirTestSupport;
using Tavrel::InstructionSet;

namespace
{

// H(s) = 1 / (1 + s): at rate 1 the digital filter is b = {1/3, 1/3}, a = {1, −1/3}.
template <typename T, InstructionSet Set = Tavrel::DefaultInstructionSet>
class OnePoleExample : public Tavrel::IIRFilter<T, 1, Tavrel::TDFII, Tavrel::ZTransformMethod::Bilinear, Set>
{
public:
    // Coefficients are in ascending powers of s and must be in place before the update derives the
    // digital ones. With s = 2(1 − z⁻¹)/(1 + z⁻¹) at rate 1, H becomes (1 + z⁻¹)/(3 − z⁻¹), and
    // dividing by 3 makes the leading denominator term 1.
    explicit OnePoleExample(float rate)
        : Tavrel::IIRFilter<T, 1, Tavrel::TDFII, Tavrel::ZTransformMethod::Bilinear, Set>(rate)
    {
        this->analogDenominator[0] = 1;
        this->analogDenominator[1] = 1;
        this->analogNumerator[0] = 1;
        this->updateDigitalCoefficients();
    }
};

// A resonant second-order lowpass whose knobs set the corner (100 Hz to 10 kHz, exponential)
// and the damping. Records every hook call.
class KnobLowpass : public Tavrel::ParametricIIRFilter<double, 2, 2>
{
public:
    // Keeps the value passed to the hook beside the one still stored at that moment, so a test can
    // tell whether the hook runs before or after the store.
    struct HookCall
    {
        int index;
        float value;
        float storedAtCall;
    };

    // The explicit call designs the filter from the starting parameters, so redesigns already
    // reads 1 after construction. Tests therefore compare against a saved count or expect that 1.
    explicit KnobLowpass(float rate) : Tavrel::ParametricIIRFilter<double, 2, 2>(rate) { onParameterValueChange(); }

    // Builds w²/(w² + (w/q)·s + s²), which has a gain of 1 at zero frequency. The damping knob
    // moves q linearly from 0.3 to 5.0, and the default 0.5 gives 2.65. All analog coefficients
    // are rewritten before the digital ones are derived from them.
    void onParameterValueChange() override
    {
        ++redesigns;
        const double w = corner();
        const double q = 0.3 + 4.7 * parameters[1];
        analogDenominator[0] = w * w;
        analogDenominator[1] = w / q;
        analogDenominator[2] = 1;
        analogNumerator[0] = w * w;
        analogNumerator[1] = 0;
        analogNumerator[2] = 0;
        updateDigitalCoefficients();
    }

    // Only records: the coefficients stay as they are here, and the overload without arguments
    // does the redesign.
    void onParameterValueChange(int index, float value) override
    {
        hookCalls.push_back({index, value, parameters[index]});
    }

    // Returns an angular frequency in rad/s. Knob values 0, 0.5 and 1 give 100 Hz, 1 kHz and 10
    // kHz, each multiplied by 2π.
    double corner() const { return 2.0 * pi * 100.0 * std::pow(100.0, static_cast<double>(parameters[0])); }

    int redesigns = 0;
    std::vector<HookCall> hookCalls;
};

// A tenth-order lowpass cascade written as one polynomial pair; runs through the transform of
// capacity 16.
class TenthOrderLowpass : public Tavrel::IIRFilter<double, 10>
{
public:
    explicit TenthOrderLowpass(float rate) : Tavrel::IIRFilter<double, 10>(rate)
    {
        // Both products start as the constant 1. Each of the five sections raises the degree by
        // two, which ends at the 11 coefficients that order 10 needs.
        std::vector<double> a{1}, b{1};
        const double corners[5] = {500, 1200, 2400, 6000, 12000};
        for (double c : corners)
        {
            const double w = 2.0 * pi * c;
            // Each section is 1 + s/(0.9·w) + s²/w², a lowpass with a quality factor of 0.9 and a
            // gain of 1 at zero frequency.
            a = multiply(a, {1, 1 / (0.9 * w), 1 / (w * w)});
            // Multiplying by {1, 0, 0} leaves the numerator at 1 but pads it with zeros, so it
            // keeps the same length as the denominator for the copy below.
            b = multiply(b, {1, 0, 0});
        }
        for (int k = 0; k <= 10; ++k)
        {
            analogDenominator[k] = a[static_cast<std::size_t>(k)];
            analogNumerator[k] = b[static_cast<std::size_t>(k)];
        }
        updateDigitalCoefficients();
    }

private:
    // Multiplies two polynomials by convolution: the product of terms i and j adds to the power i
    // + j. Lengths 3 and 3 give 5. Neither input may be empty.
    static std::vector<double> multiply(const std::vector<double>& p, const std::vector<double>& q)
    {
        std::vector<double> r(p.size() + q.size() - 1, 0.0);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = 0; j < q.size(); ++j)
                r[i + j] += p[i] * q[j];
        return r;
    }
};

// A listener that notes what it was told and can also change the filter's listener list from
// inside the callback. The tests use that to alter the list while a notification round is running.
template <typename T>
class Recorder : public Tavrel::BaseIIRFilter<T>::CoefficentsChangeListener
{
public:
    void onCoefficientsChange(Tavrel::BaseIIRFilter<T>* filter, const T* analogDenominator, const T* analogNumerator,
                              const T* digitalDenominator, const T* digitalNumerator, int order) override
    {
        ++calls;
        lastFilter = filter;
        lastOrder = order;
        // Only the addresses are kept, so a test can check that these are the filter's own arrays.
        // They must not be read after the filter is gone.
        lastArrays[0] = analogDenominator;
        lastArrays[1] = analogNumerator;
        lastArrays[2] = digitalDenominator;
        lastArrays[3] = digitalNumerator;
        // The removal is repeated on every call, since removeOnCall is not cleared; removing a
        // listener that is absent does nothing.
        if (removeOnCall != nullptr)
            filter->removeCoefficientsChangeListener(removeOnCall);
        if (addOnCall != nullptr)
        {
            filter->addCoefficientsChangeListener(addOnCall);
            // Cleared after the first use, so later notifications do not try to register the same
            // listener again.
            addOnCall = nullptr;
        }
    }

    int calls = 0;
    Tavrel::BaseIIRFilter<T>* lastFilter = nullptr;
    int lastOrder = -1;
    const T* lastArrays[4] = {};
    typename Tavrel::BaseIIRFilter<T>::CoefficentsChangeListener* removeOnCall = nullptr;
    typename Tavrel::BaseIIRFilter<T>::CoefficentsChangeListener* addOnCall = nullptr;
};

// Feeds a single 1 followed by zeros. The filter is not reset first, so the result is an impulse
// response only when the memory is clear on entry, and the memory is left changed.
template <typename Filter>
std::vector<double> impulseResponse(Filter& filter, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<double>(filter.process(i == 0 ? 1 : 0)));
    return out;
}

template <typename T>
class IirFilterTyped : public ::testing::Test
{};
using SampleTypes = ::testing::Types<float, double>;
// Every typed test below runs once with float and once with double, which is why expected values
// and tolerances are written in terms of T.
TYPED_TEST_SUITE(IirFilterTyped, SampleTypes);

} // namespace

TYPED_TEST(IirFilterTyped, FirstOrderExampleAnswersTheWorkedImpulseResponse)
{
    using T = TypeParam;
    OnePoleExample<T> filter(1.0f);
    EXPECT_EQ(T(1), filter.digitalDenominator[0]);
    // From y[n] = (x[n] + x[n−1] + y[n−1])/3: the first output is 1/3, the second is 1/3 + 1/9 =
    // 4/9, and each later one is a third of the one before.
    const T expected[4] = {T(1) / T(3), T(4) / T(9), T(4) / T(27), T(4) / T(81)};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], filter.process(i == 0 ? T(1) : T(0)), 4 * std::numeric_limits<T>::epsilon()) << i;
}

TYPED_TEST(IirFilterTyped, ImpulseAfterResetEqualsDigitalImpulseResponse)
{
    using T = TypeParam;
    OnePoleExample<T> filter(44100.0f);
    // Fills the memory with something other than zero, so that the comparison would fail if
    // resetMemory left any state behind.
    for (int i = 0; i < 10; ++i)
        filter.process(T(0.25) * T(i));
    filter.resetMemory();

    T reference[32];
    filter.getDigitalImpulseResponse(reference, 32, 44100.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(reference[i], filter.process(i == 0 ? T(1) : T(0))) << i;
}

TEST(IirFilter, ImpulseResponseAtAnotherRateLeavesTheFilterAlone)
{
    // The twin gets the same input but is never asked for a response, so it shows what the
    // filter's state should still be. The third filter is designed at 96 kHz from the start and
    // supplies the expected response.
    KnobLowpass filter(44100.0f), twin(44100.0f), at96(96000.0f);
    for (int i = 0; i < 5; ++i)
    {
        filter.process(1.0);
        twin.process(1.0);
    }

    double response[64], expected[64];
    filter.getDigitalImpulseResponse(response, 64, 96000.0f);
    at96.getDigitalImpulseResponse(expected, 64, 96000.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(expected[i], response[i]) << i;

    EXPECT_EQ(44100.0f, filter.getSampleRate());
    // Equal outputs need both the coefficients and the memory to have survived the call, so this
    // catches a leftover 96 kHz design as well as a cleared or disturbed state.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(twin.process(0.5), filter.process(0.5)) << i;
}

TEST(IirFilter, RateChangeRedesignsAndKeepsTheMemory)
{
    KnobLowpass filter(44100.0f);
    Recorder<double> recorder;
    ASSERT_TRUE(filter.addCoefficientsChangeListener(&recorder));
    for (int i = 0; i < 7; ++i)
        filter.process(i % 2 == 0 ? 1.0 : -0.5);

    // Plain auto makes a copy, so the snapshot does not follow the filter when it changes later.
    const auto memoryBefore = filter.getStructure();
    double before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = filter.digitalNumerator[i];

    // The stored rate: no listener, no change.
    filter.setSampleRate(44100.0f);
    EXPECT_EQ(0, recorder.calls);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(before[i], filter.digitalNumerator[i]);

    filter.setSampleRate(48000.0f);
    EXPECT_EQ(1, recorder.calls);
    EXPECT_EQ(&filter, recorder.lastFilter);
    EXPECT_EQ(2, recorder.lastOrder);
    // Compares addresses, not contents: the listener must receive the filter's own four arrays.
    EXPECT_EQ(filter.analogDenominator, recorder.lastArrays[0]);
    EXPECT_EQ(filter.analogNumerator, recorder.lastArrays[1]);
    EXPECT_EQ(filter.digitalDenominator, recorder.lastArrays[2]);
    EXPECT_EQ(filter.digitalNumerator, recorder.lastArrays[3]);
    EXPECT_NE(before[0], filter.digitalNumerator[0]);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(memoryBefore.memory[i], filter.getStructure().memory[i]) << "memory kept across the rate change";

    // The carried-over state rings out through the new coefficients, unlike a cleared filter.
    KnobLowpass fresh(48000.0f);
    // With zero input the fresh filter has nothing to ring out, so a differing output can only
    // come from the memory that was kept.
    EXPECT_NE(fresh.process(0.0), filter.process(0.0));
    // The one redesign counted is the constructor's. The rate change derives new digital
    // coefficients from the stored analog ones, which do not depend on the rate.
    EXPECT_EQ(1, filter.redesigns) << "a rate change does not call the parametric redesign hook";
}

TEST(IirFilter, NaNRateAlwaysCountsAsAChange)
{
    KnobLowpass filter(44100.0f);
    Recorder<double> recorder;
    filter.addCoefficientsChangeListener(&recorder);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares unequal to everything, itself included, so a test for an unchanged rate never
    // matches: the second identical call notifies again, and so does the return to 44100.
    filter.setSampleRate(nan);
    filter.setSampleRate(nan);
    EXPECT_EQ(2, recorder.calls);
    filter.setSampleRate(44100.0f);
    EXPECT_EQ(3, recorder.calls);
    // No sample was processed while the rate was NaN, so the memory never took in a bad value and
    // a valid rate is enough to recover.
    EXPECT_TRUE(std::isfinite(filter.process(1.0)));
}

TEST(IirFilter, NonFiniteInputStaysUntilResetMemory)
{
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        KnobLowpass filter(44100.0f), fresh(44100.0f);
        filter.process(0.5);
        // The output feeds back into the memory, so one bad sample keeps every later output
        // non-finite even when the input is zero.
        filter.process(bad);
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(std::isfinite(filter.process(0.0)));

        filter.resetMemory();
        // Exact equality with a filter that never saw the bad sample shows that the reset leaves
        // no trace of it.
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(fresh.process(0.1 * i), filter.process(0.1 * i)) << i;
    }
}

TEST(IirFilter, BlockProcessingMatchesSampleBySampleAndRunsInPlace)
{
    // Three identical filters take the same signal by different routes, since each call advances
    // the memory of the filter it runs on.
    KnobLowpass perSample(44100.0f), block(44100.0f), inPlace(44100.0f);
    std::vector<double> input(257), output(257);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37 * static_cast<double>(i)) + (i == 3 ? 1.0 : 0.0);

    block.process(input.data(), output.data(), static_cast<int>(input.size()));
    std::vector<double> buffer = input;
    Tavrel::BaseIIRFilter<double>& base = inPlace; // through the interface, in place
    // Source and destination are the same buffer, so each input sample has to be read before its
    // output overwrites it.
    base.process(buffer.data(), buffer.data(), static_cast<int>(buffer.size()));
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        const double y = perSample.process(input[i]);
        EXPECT_EQ(y, output[i]) << i;
        EXPECT_EQ(y, buffer[i]) << i;
    }

    // Empty and negative counts touch nothing.
    double untouched = 42.0;
    block.process(&untouched, &untouched, 0);
    block.process(&untouched, &untouched, -3);
    EXPECT_EQ(42.0, untouched);
}

namespace
{
// Runs `blocks` over a signal in blocks of changing length, in place, and `samples` a sample at a
// time: the same values bit for bit.
template <typename Filter>
void expectBlocksMatchSamples(Filter& blocks, Filter& samples)
{
    // Both filters must arrive with the same coefficients and the same state, because the
    // comparison at the end is exact.
    std::vector<double> input(700);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37 * static_cast<double>(i)) + (i % 97 == 3 ? 1.0 : 0.0);
    std::vector<double> buffer = input;
    std::size_t position = 0;
    int length = 1;
    while (position < input.size())
    {
        // The last block is cut to what remains, so the blocks cover the 700 samples exactly.
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(length), input.size() - position));
        blocks.process(buffer.data() + position, buffer.data() + position, n);
        position += static_cast<std::size_t>(n);
        // Block lengths run 1, 4, 13, 40, 60, 59 and so on, staying between 1 and 61. The mix of
        // odd, even, short and long blocks exercises whatever a block loop does with leftover
        // samples.
        length = length * 3 % 61 + 1;
    }
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(samples.process(input[i]), buffer[i]) << i;
}
} // namespace

// Covers orders 1, 2 and 10, each with its own pair of filters so that no state carries over
// between the cases.
TEST(IirFilter, BlocksOfAnyLengthMatchSampleBySampleAtEveryOrder)
{
    {
        OnePoleExample<double> blocks(44100.0f), samples(44100.0f);
        expectBlocksMatchSamples(blocks, samples);
    }
    {
        KnobLowpass blocks(44100.0f), samples(44100.0f);
        expectBlocksMatchSamples(blocks, samples);
    }
    {
        TenthOrderLowpass blocks(44100.0f), samples(44100.0f);
        expectBlocksMatchSamples(blocks, samples);
    }
}

TEST(ParametricIirFilter, ParametersStartAtHalfAndStoreWithoutNotify)
{
    KnobLowpass filter(44100.0f);
    EXPECT_EQ(0.5f, filter.getParameter(0));
    EXPECT_EQ(0.5f, filter.getParameter(1));
    const int redesigns = filter.redesigns;
    const double b0 = filter.digitalNumerator[0];

    // Without notify the value is only stored: neither hook runs, so the filter goes on with its
    // old coefficients until something triggers a redesign.
    filter.setParameter(0, 0.9f, false);
    EXPECT_EQ(0.9f, filter.getParameter(0));
    EXPECT_EQ(redesigns, filter.redesigns);
    EXPECT_TRUE(filter.hookCalls.empty());
    EXPECT_EQ(b0, filter.digitalNumerator[0]) << "no coefficient changes without notify";

    // The next notified change redesigns with both values.
    filter.setParameter(1, 0.1f, true);
    EXPECT_EQ(redesigns + 1, filter.redesigns);
    // The reference stores both values silently and then redesigns by a direct call, which gives
    // the coefficients that a single design from both values must produce.
    KnobLowpass reference(44100.0f);
    reference.setParameter(0, 0.9f, false);
    reference.setParameter(1, 0.1f, false);
    reference.onParameterValueChange();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(reference.digitalNumerator[i], filter.digitalNumerator[i]);
        EXPECT_EQ(reference.digitalDenominator[i], filter.digitalDenominator[i]);
    }
}

TEST(ParametricIirFilter, PerParameterHookSeesThePreviousValue)
{
    // The hook runs before the store, so it can compare old and new. The first call still finds
    // the default 0.5, and the second finds the 0.25 left by the first.
    KnobLowpass filter(44100.0f);
    filter.setParameter(1, 0.25f, true);
    filter.setParameter(1, 0.75f, true);
    ASSERT_EQ(2u, filter.hookCalls.size());
    EXPECT_EQ(1, filter.hookCalls[0].index);
    EXPECT_EQ(0.25f, filter.hookCalls[0].value);
    EXPECT_EQ(0.5f, filter.hookCalls[0].storedAtCall);
    EXPECT_EQ(0.75f, filter.hookCalls[1].value);
    EXPECT_EQ(0.25f, filter.hookCalls[1].storedAtCall);
}

TEST(ParametricIirFilter, ReloadReplaysEveryParameterThenRedesignsOnce)
{
    KnobLowpass filter(44100.0f);
    // Both values are set without notify, so the record is still empty and the two hook calls
    // found later come from the reload alone.
    filter.setParameter(0, 0.2f, false);
    filter.setParameter(1, 0.8f, false);
    const int redesigns = filter.redesigns;
    filter.reloadCurrentParameters();
    ASSERT_EQ(2u, filter.hookCalls.size());
    EXPECT_EQ(0, filter.hookCalls[0].index);
    EXPECT_EQ(0.2f, filter.hookCalls[0].value);
    EXPECT_EQ(1, filter.hookCalls[1].index);
    EXPECT_EQ(0.8f, filter.hookCalls[1].value);
    // The redesign is counted once for the whole reload, not once for each parameter.
    EXPECT_EQ(redesigns + 1, filter.redesigns);
}

TEST(IirFilterListeners, RegistrationRefusesDuplicatesAndOverflow)
{
    OnePoleExample<float> filter(44100.0f);
    // One recorder more than the list can hold; the last serves first as the refused extra and
    // then as the absent listener.
    std::vector<Recorder<float>> recorders(Tavrel::BaseIIRFilter<float>::maxListeners + 1);
    EXPECT_FALSE(filter.addCoefficientsChangeListener(nullptr));
    for (int i = 0; i < Tavrel::BaseIIRFilter<float>::maxListeners; ++i)
        EXPECT_TRUE(filter.addCoefficientsChangeListener(&recorders[static_cast<std::size_t>(i)]));
    EXPECT_FALSE(filter.addCoefficientsChangeListener(&recorders[0]));
    EXPECT_FALSE(filter.addCoefficientsChangeListener(&recorders.back()));
    EXPECT_EQ(Tavrel::BaseIIRFilter<float>::maxListeners, filter.getNumCoefficientsChangeListeners());

    filter.removeCoefficientsChangeListener(&recorders.back()); // absent: nothing
    filter.removeCoefficientsChangeListener(&recorders[3]);
    filter.setSampleRate(48000.0f);
    // Every registered recorder is called once except number 3, so taking one out of the middle
    // must neither drop nor repeat its neighbours.
    for (int i = 0; i < Tavrel::BaseIIRFilter<float>::maxListeners; ++i)
        EXPECT_EQ(i == 3 ? 0 : 1, recorders[static_cast<std::size_t>(i)].calls) << i;
}

TEST(IirFilterListeners, ListenersMayChangeTheListDuringNotification)
{
    struct Case
    {
        const char* name;
        int remover; // which recorder removes ...
        int removed; // ... which one during its call (−1: none)
        // Calls expected for recorders 0 to 2, in registration order, after a single rate change.
        std::vector<int> expectedCalls;
    };
    // Removing recorder 0 from within recorder 2 comes too late to change its count, whereas
    // recorder 0 removing recorder 2 stops that call. When recorder 1 removes itself, recorder 2
    // moves up a place and must still be called.
    const Case cases[] = {
        {"removes itself", 1, 1, {1, 1, 1}},
        {"removes an earlier one", 2, 0, {1, 1, 1}},
        {"removes a later one", 0, 2, {1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OnePoleExample<double> filter(44100.0f);
        Recorder<double> r[3];
        for (auto& each : r)
            filter.addCoefficientsChangeListener(&each);
        r[c.remover].removeOnCall = &r[c.removed];
        filter.setSampleRate(48000.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.expectedCalls[static_cast<std::size_t>(i)], r[i].calls) << i;
        // Each case removes one of the three recorders, whichever one made the removal.
        EXPECT_EQ(2, filter.getNumCoefficientsChangeListeners());
    }

    // A listener added during a notification is told in the same round (the count is re-read).
    OnePoleExample<double> filter(44100.0f);
    Recorder<double> first, late;
    // Only the first listener is registered beforehand; the late one joins from within its
    // callback.
    first.addOnCall = &late;
    filter.addCoefficientsChangeListener(&first);
    filter.setSampleRate(48000.0f);
    EXPECT_EQ(1, late.calls);
}

TEST(IirFilter, ProcessingAndRedesignsDoNotAllocate)
{
    KnobLowpass filter(44100.0f);
    TenthOrderLowpass tenth(44100.0f);
    std::vector<double> buffer(512, 0.25);
    double response[128];
    // One notified parameter change and one reload of two parameters append three records, so the
    // reserved space is enough and the vector does not grow while allocations are counted.
    filter.hookCalls.reserve(8); // the test filter's own record
    // Created after the filters and buffers, so their own allocations are not counted.
    AllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
        filter.process(0.001 * i);
    filter.process(buffer.data(), buffer.data(), 512);
    tenth.process(buffer.data(), buffer.data(), 512);
    filter.setParameter(0, 0.7f, true);
    filter.setSampleRate(96000.0f);
    tenth.setSampleRate(96000.0f);
    filter.reloadCurrentParameters();
    filter.getDigitalImpulseResponse(response, 128, 48000.0f);
    filter.resetMemory();
    EXPECT_EQ(0, counter.count());
}

// The measured magnitude (DFT of the impulse response) equals the analog prototype's magnitude
// at the frequency the bilinear transform maps there: 2·fs·tan(π·f/fs).
TEST(IirFilter, MeasuredMagnitudeMatchesTheAnalogPrototypeAtTheWarpedFrequency)
{
    struct Case
    {
        const char* name;
        float rate;
        float knob0;
        float knob1;
    };
    const Case cases[] = {
        {"1 kHz at 44.1 kHz", 44100.0f, 0.5f, 0.2f},
        {"resonant 5 kHz at 48 kHz", 48000.0f, 0.85f, 0.9f},
        {"200 Hz at 96 kHz", 96000.0f, 0.15f, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KnobLowpass filter(c.rate);
        // The first knob is stored silently and the second notifies, so a single redesign uses
        // both values.
        filter.setParameter(0, c.knob0, false);
        filter.setParameter(1, c.knob1, true);
        // The spectrum is taken from a cut-off response, so it has to be long enough for the
        // ringing to die away: 32768 samples here, including for the case with the highest
        // resonance.
        const std::vector<double> ir = impulseResponse(filter, 1 << 15);
        for (double f : {20.0, 100.0, 500.0, 1000.0, 2500.0, 5000.0, 10000.0, 15000.0})
        {
            // The bilinear transform bends the frequency axis: at 44.1 kHz, a digital 1000 Hz
            // matches the analog response at about 1001.7 Hz, and the gap widens towards half the
            // rate.
            const double analog =
                std::abs(analogResponse(filter.analogDenominator, filter.analogNumerator, 2, warpedOmega(f, c.rate)));
            // The tolerance is absolute up to a gain of 1 and relative above it, so a resonance
            // peak is not held to a tighter relative limit than the rest.
            EXPECT_NEAR(analog, measuredMagnitude(ir, f, c.rate), 1e-6 * std::max(1.0, analog)) << f;
        }
    }

    TenthOrderLowpass tenth(44100.0f);
    // The list of frequencies includes 0 Hz, where the prototype's gain is exactly 1.
    const std::vector<double> ir = impulseResponse(tenth, 1 << 13);
    for (double f : {0.0, 300.0, 1000.0, 3000.0, 8000.0, 12000.0})
    {
        const double analog =
            std::abs(analogResponse(tenth.analogDenominator, tenth.analogNumerator, 10, warpedOmega(f, 44100.0)));
        EXPECT_NEAR(analog, measuredMagnitude(ir, f, 44100.0), 1e-5) << f;
    }
}

TEST(IirFilter, InstructionSetVariantsComputeIdentically)
{
    // The three filters differ only in the instruction set argument. The comparison is exact, so a
    // variant may not reorder or fuse operations in a way that changes the rounding.
    OnePoleExample<float, InstructionSet::Scalar> scalar(44100.0f);
    OnePoleExample<float, InstructionSet::SSE> sse(44100.0f);
    OnePoleExample<float, InstructionSet::AVX> avx(44100.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float x = std::sin(0.05f * static_cast<float>(i));
        const float y = scalar.process(x);
        EXPECT_EQ(y, sse.process(x)) << i;
        EXPECT_EQ(y, avx.process(x)) << i;
    }
}
