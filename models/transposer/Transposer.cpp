#include "models/transposer/Transposer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tavrel
{

char const* const Transposer::Metadata::Algorithm = "Algorithm";
char const* const Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderLL = "Glissor LQ / LL";
char const* const Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderML = "Glissor MQ / ML";
char const* const Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderHL = "Glissor HQ / HL";
char const* const Transposer::Metadata::Value::AlgorithmCorvelPitchShifterMQ = "Brantle LQ / LL";

namespace
{
void prepareVocoder(PhaseLockedVocoder<double>& vocoder)
{
    vocoder.pitchRatio = 0.5;
    vocoder.boundaryMode = 1;
    vocoder.mergeRegions = true;
    vocoder.bandCount = 500;
    vocoder.initialize();
}
} // namespace

Transposer::Transposer(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      vocoderLL(1024, 128, 4, sampleRate), vocoderML(2048, 256, 4, sampleRate), vocoderHL(4096, 1024, 1, sampleRate),
      filterBankShifter(0.5f, 196, 4, 37.0f, sampleRate)
{
    prepareVocoder(vocoderLL);
    prepareVocoder(vocoderML);
    prepareVocoder(vocoderHL);
    filterBankLatency = measureFilterBankDelay(sampleRate);

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    Range<float> const steps(-12.0f, 12.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    registerParameter(Parameters::Status, "Status", 1.0f, unit);
    registerParameter(Parameters::Shift, "Shift", 0.5f, steps);
    registerParameter(Parameters::SemitoneMode, "Semitone Mode", 1.0f, unit);
    registerMetadata(Metadata::Algorithm, Variant(String(Metadata::Value::AlgorithmCorvelPitchShifterMQ)));
    reloadProgram();
}

int Transposer::quantiseShift(float v) noexcept
{
    float const scaled = v * 25.0f;
    int q = scaled >= 25.0f ? 24 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
    if (q > 24)
        q = 24;
    return q - 12;
}

void Transposer::refreshShift()
{
    float steps = 0.0f;
    if (getParameterValue(Parameters::SemitoneMode) >= 0.5f)
        steps = static_cast<float>(quantiseShift(getParameterValue(Parameters::Shift)));
    else
        steps = getParameterValueInRange(Parameters::Shift);
    float const ratio = std::pow(2.0f, steps / 12.0f);
    vocoderLL.pitchRatio = ratio;
    vocoderML.pitchRatio = ratio;
    vocoderHL.pitchRatio = ratio;
    FilterBank& bank = filterBankShifter.getFilterBank1();
    for (int g = 0; g < filterBankShifter.getShifterCount(); ++g)
    {
        FrequencyShifter& shifter = filterBankShifter.getShifter(g);
        for (int k = 0; k < 4; ++k)
        {
            float const c = bank.getCentreFrequency(4 * g + k);
            shifter.shift[k] = ratio * c - c;
        }
        shifter.refreshShift();
    }
    filterBankShifter.ratio = ratio;
}

void Transposer::refreshProcessCallback()
{
    float v = getParameterValue(Parameters::Shift);
    if (getParameterValue(Parameters::SemitoneMode) >= 0.5f && quantiseShift(v) == 0)
        v = 0.5f;

    Variant const& value = getMetadataValue(Metadata::Algorithm);
    if (value.isString())
    {
        String const& name = value.stringValue();
        if (name.equals(Metadata::Value::AlgorithmPhaseLockedVocoderLL))
            algorithm = Routine::VocoderLL;
        else if (name.equals(Metadata::Value::AlgorithmPhaseLockedVocoderML))
            algorithm = Routine::VocoderML;
        else if (name.equals(Metadata::Value::AlgorithmPhaseLockedVocoderHL))
            algorithm = Routine::VocoderHL;
        else if (name.equals(Metadata::Value::AlgorithmCorvelPitchShifterMQ))
            algorithm = Routine::FilterBank;
    }

    if (getParameterValue(Parameters::Status) < 0.5f || v == 0.5f)
        routine = Routine::NoShift;
    else
        routine = algorithm;
}

int Transposer::latencyOf(Routine which) const noexcept
{
    switch (which)
    {
        case Routine::VocoderLL: return vocoderLL.getLatency();
        case Routine::VocoderML: return vocoderML.getLatency();
        case Routine::VocoderHL: return vocoderHL.getLatency();
        case Routine::FilterBank: return filterBankLatency;
        default: return 0;
    }
}

int Transposer::measureFilterBankDelay(float rate)
{
    CorvelPitchShifter shifter(0.5f, 196, 4, 37.0f, rate);
    for (int g = 0; g < shifter.getShifterCount(); ++g)
    {
        FrequencyShifter& group = shifter.getShifter(g);
        for (int k = 0; k < 4; ++k)
            group.shift[k] = 0.0f;
        group.refreshShift();
    }
    shifter.ratio = 1.0f;
    int const length = static_cast<int>(std::ceil(0.1f * rate));
    int const block = shifter.getBlockSize();
    std::vector<float> in(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
    int peak = 0;
    float largest = -1.0f;
    for (int done = 0; done < length; done += block)
    {
        std::fill(in.begin(), in.end(), 0.0f);
        if (done == 0)
            in[0] = 1.0f;
        shifter.process(in.data(), out.data(), block);
        for (int i = 0; i < block; ++i)
            if (std::fabs(out[static_cast<std::size_t>(i)]) > largest)
            {
                largest = std::fabs(out[static_cast<std::size_t>(i)]);
                peak = done + i;
            }
    }
    return peak;
}

float Transposer::onLatencyRequested() const
{
    return static_cast<float>(latencyOf(routine));
}

void Transposer::onParameterValueChange(int index, float)
{
    if (index == Parameters::Status)
    {
        refreshProcessCallback();
    }
    else if (index == Parameters::Shift || index == Parameters::SemitoneMode)
    {
        refreshProcessCallback();
        refreshShift();
    }
}

Result Transposer::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    if (key.equals(Metadata::Algorithm) && value.isString())
        return Result(true, "OK", 0);
    return Result(false, "KO", 0);
}

void Transposer::onMetadataValueChange(String const& key, Variant const&)
{
    if (key.equals(Metadata::Algorithm))
        refreshProcessCallback();
}

void Transposer::onSampleRateChange(float rate)
{
    vocoderLL.setSampleRate(rate);
    vocoderML.setSampleRate(rate);
    vocoderHL.setSampleRate(rate);
    filterBankShifter.setSampleRate(rate);
    filterBankLatency = measureFilterBankDelay(rate);
}

void Transposer::onBlockSizeChange(int blockSize)
{
    vocoderLL.setBlockSize(blockSize);
    vocoderML.setBlockSize(blockSize);
    vocoderHL.setBlockSize(blockSize);
    filterBankShifter.setBlockSize(blockSize);
    floatScratch.setBlockSize(std::max(blockSize, floatScratch.getCapacity()));
}

void Transposer::onMemoryReset()
{
    vocoderLL.resetMemory();
    vocoderML.resetMemory();
    vocoderHL.resetMemory();
    filterBankShifter.resetMemory();
}

void Transposer::onProcessMono(double* in, double* out, int n)
{
    switch (routine)
    {
        case Routine::NoShift:
            if (in != out)
                std::copy(in, in + n, out);
            break;
        case Routine::VocoderLL: vocoderLL.process(in, out, n); break;
        case Routine::VocoderML: vocoderML.process(in, out, n); break;
        case Routine::VocoderHL: vocoderHL.process(in, out, n); break;
        case Routine::FilterBank: processCorvelPitchShifterLQ(in, out, n); break;
    }
}

void Transposer::processCorvelPitchShifterLQ(double* in, double* out, int n)
{
    // Blocks larger than announced go in pieces that the scratch and the shifter hold.
    int const piece = std::max(1, std::min(floatScratch.getCapacity(), filterBankShifter.getBlockSize()));
    float* const a = floatScratch.getBuffer(0);
    float* const b = floatScratch.getBuffer(1);
    for (int done = 0; done < n; done += piece)
    {
        int const m = std::min(piece, n - done);
        for (int i = 0; i < m; ++i)
            a[i] = static_cast<float>(in[done + i]);
        filterBankShifter.process(a, b, m);
        for (int i = 0; i < m; ++i)
            out[done + i] = static_cast<double>(b[i]);
    }
}

} // namespace Tavrel
