// Under test: ProgrammableSpecializedAudioProcessor.

#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

using Tavrel::AudioProcessor;
using Tavrel::ProgrammableComponent;
using Tavrel::ProgrammableSpecializedAudioProcessor;
using Mode = AudioProcessor::ProcessingMode;

namespace
{

/** A model: a gain (parameter 0, 0 to 2) with an on/off switch (parameter 1) that sets its own
    processing mode, as the models do. */
class GainModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    GainModel() : ProgrammableSpecializedAudioProcessor<double>("Gain", 2, 1, 1, 44100.0f)
    {
        registerParameter(0, "Gain", 0.5f, Tavrel::Range<float>(0.0f, 2.0f));
        registerParameter(1, "On", 1.0f, Tavrel::Range<float>(0.0f, 1.0f));
        // Comes after the registrations so that both parameters exist. Hooks called from here
        // reach the overrides below, because virtual calls in this constructor's body dispatch to
        // this class.
        reloadProgram();
    }

    double gain = 0.0;

    void onParameterValueChange(int index, float value) override
    {
        // The gain is read back mapped to its range, while the switch compares the value it was
        // passed with 0.5.
        if (index == 0)
            gain = getParameterValueInRange(0);
        else if (index == 1)
            setProcessingMode(value >= 0.5f ? Mode::Normal : Mode::Bypass);
    }

protected:
    void onProcessMono(double* in, double* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = in[i] * gain;
    }
};

} // namespace

TEST(SpecializedProcessorProgrammable, BuildsBothPartsFromItsArguments)
{
    // Seven parameters against two channels would expose swapped arguments. No block size is set,
    // so the capacity is 0 although both input entries exist.
    ProgrammableSpecializedAudioProcessor<float> p("Cabinet", 7, 2, 2, 48000.0f);
    EXPECT_TRUE(p.getName().equals("Cabinet"));
    EXPECT_EQ(p.getNumParameters(), 7);
    EXPECT_EQ(p.getNumInputChannels(), 2);
    EXPECT_EQ(p.getNumOutputChannels(), 2);
    EXPECT_EQ(p.getSampleRate(), 48000.0f);
    EXPECT_EQ(p.getConversionCapacity(), 0);
    EXPECT_EQ(p.getNumAllocatedInputBuffers(), 2);
    EXPECT_EQ(p.getProcessingMode(), Mode::Normal);
}

TEST(SpecializedProcessorProgrammable, ParametersDriveTheProcessingOfBothSampleTypes)
{
    GainModel model;
    model.setBlockSize(64);
    // The default 0.5 in the range 0 to 2 gives 1.0. The field starts at 0.0, so the change hook
    // must have run by now.
    EXPECT_EQ(model.gain, 1.0);
    ASSERT_TRUE(model.setParameterValue(0, 0.3f));
    double const gain = model.gain;
    // Built from the same float, because 0.3f is not exactly 0.3 and the double literal 0.6 would
    // not compare equal.
    EXPECT_EQ(gain, static_cast<double>(2.0f * 0.3f));

    float x[100], y[100];
    for (int i = 0; i < 100; ++i)
        x[i] = 0.01f * static_cast<float>(i) - 0.3f;
    model.processMono(x, y, 100); // larger than announced: two chunks
    // The input is widened, scaled in double and rounded once, in chunks of 64 and 36 samples.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(y[i], static_cast<float>(static_cast<double>(x[i]) * gain)) << i;

    // Switched off by its parameter, the model bypasses, bit for bit.
    ASSERT_TRUE(model.setParameterValue(1, 0.0f));
    EXPECT_EQ(model.getProcessingMode(), Mode::Bypass);
    model.processMono(x, y, 100);
    // The gain is still about 0.6, so equality shows that the hook's result was not used.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(y[i], x[i]);
}

TEST(SpecializedProcessorProgrammable, DeletedThroughEitherBaseReleasesEverything)
{
    delete new GainModel(); // one-time statics of the parameter model are made here
    for (int via = 0; via < 2; ++via)
    {
        // Starts at -1 so that a missed assignment cannot pass for 0.
        long outstanding = -1;
        {
            TestAllocations::Scope scope;
            auto* model = new GainModel();
            model->setBlockSize(1000);
            model->setNumOutputChannels(3);
            // Deleting through a base is defined only if that base has a virtual destructor, so
            // both are tried.
            if (via == 0)
                delete static_cast<AudioProcessor*>(model);
            else
                delete static_cast<ProgrammableComponent*>(model);
            // Taken inside the scope but checked outside it, so that allocations by the assertion
            // do not count.
            outstanding = scope.outstanding();
        }
        EXPECT_EQ(outstanding, 0) << (via == 0 ? "through the processor" : "through the programmable component");
    }
}

TEST(SpecializedProcessorProgrammable, FailedConstructionReleasesWhatWasBuilt)
{
    using Model = ProgrammableSpecializedAudioProcessor<double>;
    delete new Model("Warm-up", 4, 2, 2, 44100.0f);

    // The number of allocations the processor part needs by itself. Failures from this index on
    // are counted as belonging to the programmable part.
    long processorPart = 0;
    {
        TestAllocations::Scope scope;
        delete new Tavrel::SpecializedAudioProcessor<double>(2, 2, 44100.0f);
        processorPart = scope.allocations();
    }

    int failures = 0;
    int failuresInTheProgrammablePart = 0;
    // Fails a later allocation in each round until a construction completes. With 9 allocations,
    // rounds 0 to 8 fail and round 9 ends the loop.
    for (long failAt = 0; failAt < 10000; ++failAt)
    {
        bool failed = false;
        long outstanding = -1;
        {
            TestAllocations::Scope scope(failAt);
            try
            {
                // If the constructor throws, the language destroys the finished bases and members
                // and frees the memory, so the delete is reached only on success.
                Model* model = new Model("Amplifier", 4, 2, 2, 44100.0f);
                delete model;
            }
            catch (std::bad_alloc const&)
            {
                failed = true;
            }
            outstanding = scope.outstanding();
        }
        EXPECT_EQ(outstanding, 0) << "allocation " << failAt << " failed";
        if (!failed)
            break;
        ++failures;
        if (failAt >= processorPart)
            ++failuresInTheProgrammablePart;
    }
    // Without these two checks, a loop that never provoked a failure would pass.
    EXPECT_GT(failures, 0);
    EXPECT_GT(failuresInTheProgrammablePart, 0);
}
