// The bridge's test application as a plug-in processor, loaded by the offline host's tests
// through JUCE's VST3 hosting.
//
// Probe mode: with the "Mode" parameter on its last label ("Lead", normalised 1.0) every block
// of at least four samples reports in output channel 0 what the block hook saw, 1.0 for yes and
// 0.0 for no:
//   sample 0: flush-to-zero was on (MXCSR bit 15),
//   sample 1: denormals-are-zero was on (MXCSR bit 6),
//   sample 2: a denormal product came out as zero,
//   sample 3: every output channel beyond the inputs was silent.
// It then fills every output channel beyond the inputs with 0.5. JUCE's VST3 wrapper hands those
// channels to the processor from a scratch buffer that it reuses from block to block and does not
// clear, so the next block's sample 3 reads 1.0 only if the bridge cleared them. The rest of
// channel 0 leaves the hook as it came in. With "Mode" on any other label the audio passes
// through unchanged.

#include "../TestApplication.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TAVREL_BRIDGE_TEST_HAS_MXCSR 1
#else
#define TAVREL_BRIDGE_TEST_HAS_MXCSR 0
#endif

namespace
{

class BridgeTestPlugin final : public Tavrel::testing::TestApplication
{
public:
    static constexpr int modeParameter = 3;

    /** Nothing recorded: the host sets parameters from its audio thread and from threads of its
        own at once, and the record is a plain vector for single-threaded tests. */
    void onParameterValueChanged(int, float) override {}

    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
#if TAVREL_BRIDGE_TEST_HAS_MXCSR
        unsigned const csr = _mm_getcsr();
        bool const flushToZero = (csr & 0x8000u) != 0;
        bool const denormalsAreZero = (csr & 0x0040u) != 0;
#else
        bool const flushToZero = false;
        bool const denormalsAreZero = false;
#endif
        TestApplication::onProcessBlock(buffer, midi);

        auto const& parameters = getParameters();
        if (parameters.size() <= modeParameter || parameters[modeParameter]->getValue() < 1.0f)
            return;
        if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 4)
            return;
        buffer.setSample(0, 0, flushToZero ? 1.0f : 0.0f);
        buffer.setSample(0, 1, denormalsAreZero ? 1.0f : 0.0f);
        buffer.setSample(0, 2, denormalsFlushed ? 1.0f : 0.0f);
        buffer.setSample(0, 3, surplusWasSilent ? 1.0f : 0.0f);
        for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.5f, buffer.getNumSamples());
    }
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BridgeTestPlugin();
}
