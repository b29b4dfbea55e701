/*
 * Mixes a mono input with its convolution by a velvet-noise kernel. The constructor prepares the
 * kernel settings and builds the convolver before registering the parameters; later rate and block
 * size changes are passed on to it. Parameter changes reach the processing through two atomic
 * levels, or switch the processing mode for the status. The dry buffer is scratch space that
 * carries nothing from one block to the next.
 */
#include "models/cabinet/VelvetNoiseReverbProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

template <typename T>
VelvetNoiseReverbProcessor<T>::VelvetNoiseReverbProcessor(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<T>(name, Parameters::count, 1, 1, sampleRate),
      dryBuffer(512)
{
    // The rate is stored directly, since setSampleRate() would rebuild before the other settings
    // are in place.
    convolver.sampleRate = sampleRate;
    convolver.density = 16000;
    // Expresses a whole number of samples in milliseconds: 17640 samples at 44100 Hz are 400 ms.
    // The setting stays in milliseconds, so a later rate change keeps the duration and alters the
    // sample count.
    convolver.lengthMs = std::trunc(0.4f * sampleRate) * 1000.0f / sampleRate;
    convolver.decay = 0.0f;
    convolver.seed = 1;
    convolver.onParametersUpdate();
    convolver.decay = 0.23f;
    convolver.onParametersUpdate();

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    this->registerParameter(Parameters::Status, "Status", 1.0f, unit);
    this->registerParameter(Parameters::DryLevel, "Dry Level", 1.0f, unit);
    this->registerParameter(Parameters::WetLevel, "Wet Level", 0.5f, unit);
}

template <typename T>
void VelvetNoiseReverbProcessor<T>::onSampleRateChange(float rate)
{
    convolver.setSampleRate(rate);
}

template <typename T>
void VelvetNoiseReverbProcessor<T>::onBlockSizeChange(int n)
{
    convolver.setBlockSize(n);
    // The buffer grows but never shrinks. Its old contents can be dropped because each piece
    // overwrites what it uses.
    if (dryBuffer.size < n)
        dryBuffer = Vector<T>(n);
}

template <typename T>
void VelvetNoiseReverbProcessor<T>::onMemoryReset()
{
    convolver.resetMemory();
}

template <typename T>
void VelvetNoiseReverbProcessor<T>::onProcessMono(T* in, T* out, int n)
{
    // The levels are read once per call, so a change made meanwhile takes effect with the next
    // block. Relaxed order is enough because the two values are independent and guard no other
    // data.
    T const dry = static_cast<T>(dryLevel.load(std::memory_order_relaxed));
    T const wet = static_cast<T>(wetLevel.load(std::memory_order_relaxed));
    // in and out may be one buffer, so the dry signal is kept aside; a block longer than the buffer
    // (larger than announced) goes in pieces.
    int const piece = std::max(dryBuffer.size, 1);
    // With a buffer of 512, a block of 1200 runs as 512, 512 and 176 samples. The convolver keeps
    // its memory between calls, so the pieces join into one continuous signal.
    for (int done = 0; done < n; done += piece)
    {
        int const m = std::min(piece, n - done);
        T* const kept = dryBuffer.data;
        std::memcpy(kept, in + done, sizeof(T) * static_cast<std::size_t>(m));
        convolver.process(in + done, out + done, m);
        for (int i = 0; i < m; ++i)
            out[done + i] = out[done + i] * wet + kept[i] * dry;
    }
}

template <typename T>
void VelvetNoiseReverbProcessor<T>::onParameterValueChange(int index, float value)
{
    switch (index)
    {
        case Parameters::Status:
            // The status is a value in 0..1 used as a switch, so 0.49 bypasses and 0.5 processes.
            this->setProcessingMode(value >= 0.5f ? AudioProcessor::ProcessingMode::Normal
                                                  : AudioProcessor::ProcessingMode::Bypass);
            break;
        case Parameters::DryLevel:
            dryLevel.store(value, std::memory_order_relaxed);
            break;
        case Parameters::WetLevel:
            wetLevel.store(value, std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

template class VelvetNoiseReverbProcessor<float>;

} // namespace Tavrel
