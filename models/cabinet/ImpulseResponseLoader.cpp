/*
 * Turns the file path held in a parameter value into a normalised kernel, and checks such a file
 * beforehand with a message for each refusal. validate() and prepare() use the same frame limit
 * and duration test, but validate() reports the reason while prepare() falls back to the unit
 * impulse. prepare() passes the first channel to prepareSamples(), which brings it to the
 * processing rate, then measures it, then scales it. Nothing is kept between calls.
 */
#include "models/cabinet/ImpulseResponseLoader.h"

#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_core/files/File.h"
#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace Tavrel
{

namespace
{

/** The value's text, or the null string for a null value. */
String pathOf(Variant const& value)
{
    if (value.isNull())
        return String();
    return static_cast<String>(value);
}

bool tooLong(unsigned int frames, unsigned int rate)
{
    // Multiplying instead of dividing lets a rate of 0 through without a special case: one frame
    // or more is then too long. For 20000 frames the limit matters only below 8000 Hz; at 8000 Hz
    // the product is exactly 20000 and the file passes.
    return static_cast<double>(frames) > ImpulseResponseLoader::maximumSeconds * static_cast<double>(rate);
}

String describe(File const& file, char const* what)
{
    return String("File: ") + file.getFullPath() + what;
}

} // namespace

Result ImpulseResponseLoader::validate(Variant const& value)
{
    String const path = pathOf(value);
    if (path.isNullOrEmpty())
        return Result::ok();

    File const file(path);
    if (!file.exists())
        return Result(false, describe(file, " does not exist"), 0);

    AudioFile reader;
    if (reader.Load(file.getFullPath().getCharPointer(), 0, maximumFrames, true) != AudioFile::ErrorCode::ok)
        return Result(false, describe(file, " is not a valid audio format"), 0);
    if (reader.GetChannels() < 1 || reader.GetSize() < 1)
        return Result(false, describe(file, " is empty"), 0);
    if (tooLong(reader.GetSize(), reader.GetRate()))
        return Result(false, describe(file, " is too long for an impulse response"), 0);
    return Result::ok();
}

ImpulseResponseLoader::Kernel ImpulseResponseLoader::prepare(Variant const& value, float sampleRate)
{
    String const path = pathOf(value);
    if (path.isNullOrEmpty())
        return Kernel();

    File const file(path);
    AudioFile reader;
    if (reader.Load(file.getFullPath().getCharPointer(), 0, maximumFrames, false) != AudioFile::ErrorCode::ok)
        return Kernel();
    if (reader.GetChannels() < 1 || reader.GetSize() < 1 || tooLong(reader.GetSize(), reader.GetRate()))
        return Kernel();
    float const* first = reader.GetSafePt(0, false);
    if (first == nullptr)
        return Kernel();
    return prepareSamples(first, static_cast<int>(reader.GetSize()), reader.GetRate(), sampleRate);
}

ImpulseResponseLoader::Kernel ImpulseResponseLoader::prepareSamples(float const* samples, int frames,
                                                                    unsigned int fileRate, float sampleRate)
{
    Kernel result;
    // The negated comparison also refuses a NaN rate. Apart from the silence case, the early
    // returns keep the default kind, the unit impulse.
    if (samples == nullptr || frames < 1 || fileRate == 0 || !(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return result;

    Vector<float> kernel;
    if (static_cast<double>(fileRate) == std::trunc(static_cast<double>(sampleRate)))
    {
        kernel = Vector<float>(frames);
        std::memcpy(kernel.data, samples, sizeof(float) * static_cast<std::size_t>(frames));
    }
    else
    {
        float const scaled = static_cast<float>(frames) * sampleRate / static_cast<float>(fileRate);
        // Casting a float beyond the int range is undefined, so the bound comes first; it also
        // leaves room for the extra sample. For example, 1000 frames from 44100 to 48000 Hz scale
        // to 1088.4 and give 1089 samples.
        if (!(scaled < static_cast<float>(INT_MAX / 2)))
            return result;
        int const length = static_cast<int>(scaled) + 1;
        kernel = Vector<float>(length);
        if (!R8BrainResampler::resample<float, float>(samples, frames, kernel.data, length,
                                                      static_cast<float>(fileRate), sampleRate))
            return result;
    }

    // Polarity reference: the first largest and the first smallest sample.
    int indexOfMax = 0, indexOfMin = 0;
    double sum = 0.0;
    for (int i = 0; i < kernel.size; ++i)
    {
        float const x = kernel.data[i];
        if (x > kernel.data[indexOfMax])
            indexOfMax = i;
        if (x < kernel.data[indexOfMin])
            indexOfMin = i;
        // A NaN fails both comparisons above and could go unnoticed there, but it carries into the
        // sum, as does an infinity.
        sum += std::fabs(static_cast<double>(x));
    }
    if (!std::isfinite(sum))
        return result; // a corrupt file: the chains pass their signal rather than play noise or NaN
    if (sum == 0.0)
    {
        result.kind = Kernel::Kind::silence;
        return result;
    }

    // The sum is nonzero here, so the division is defined. For 0.5, -1, 0.5 the sum is 2 and the
    // largest sample comes first, giving a scale of 2 and 1, -2, 1; for -1, 0.5, 0.5 the scale is
    // -2, giving 2, -1, -1.
    double const scale = (indexOfMin < indexOfMax ? -4.0 : 4.0) / sum;
    for (int i = 0; i < kernel.size; ++i)
        kernel.data[i] = static_cast<float>(static_cast<double>(kernel.data[i]) * scale);

    result.kind = Kernel::Kind::samples;
    result.samples = std::move(kernel);
    return result;
}

} // namespace Tavrel
