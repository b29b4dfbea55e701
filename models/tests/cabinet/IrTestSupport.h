#pragma once

// Shared by the IR loader, mixer and consolidation tests: impulse-response files written into a
// temporary folder, test signals and block-wise processing helpers.

#include "models/cabinet/Quilon.h"
#include "tavrel_audio/tests/AudioFileImages.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace IrTest
{

using Mixer = Tavrel::Quilon<float, 1>;
using AudioFileImages::Bytes;

inline std::vector<float> noise(int n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v)
        x = d(generator);
    return v;
}

/** A decaying noise burst, like a small cabinet's impulse response. */
inline std::vector<float> decayingNoise(int n, unsigned seed, float decayPerSample = 0.995f)
{
    std::vector<float> v = noise(n, seed, 0.9f);
    float g = 1.0f;
    for (float& x : v)
    {
        x *= g;
        g *= decayPerSample;
    }
    return v;
}

/** Interleaves channels of equal length. */
inline std::vector<float> interleave(std::vector<std::vector<float>> const& channels)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (auto const& c : channels)
            out.push_back(c[i]);
    return out;
}

inline std::vector<float> impulse(int n, int at = 0, float value = 1.0f)
{
    std::vector<float> v(static_cast<std::size_t>(n), 0.0f);
    v[static_cast<std::size_t>(at)] = value;
    return v;
}

/** A folder for the test's files. */
class Files
{
public:
    /** Writes a float WAV of interleaved samples and returns its path. */
    std::string floatWav(std::string const& name, std::vector<float> const& interleaved, unsigned rate,
                         unsigned channels = 1)
    {
        return write(name, AudioFileImages::wavFloat(interleaved, rate, channels));
    }

    std::string write(std::string const& name, Bytes const& bytes)
    {
        std::string const path = folder / name;
        AudioFileImages::writeFile(path, bytes);
        return path;
    }

    std::string path(std::string const& name) const { return folder / name; }
    std::string const& root() const { return folder.path(); }

private:
    AudioFileImages::TemporaryFolder folder;
};

/** Runs a mono layout block by block (in place when `inPlace`). */
inline std::vector<float> runMono(Mixer& mixer, std::vector<float> in, int block, bool inPlace = false)
{
    std::vector<float> out(in.size());
    for (std::size_t offset = 0; offset < in.size(); offset += static_cast<std::size_t>(block))
    {
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - offset));
        if (inPlace)
            mixer.processMono(in.data() + offset, in.data() + offset, n);
        else
            mixer.processMono(in.data() + offset, out.data() + offset, n);
    }
    return inPlace ? in : out;
}

struct Stereo
{
    std::vector<float> left, right;
};

enum class Layout
{
    monoToStereo,
    stereo,
    stereoToDualMono
};

inline Stereo runTwo(Mixer& mixer, Layout layout, std::vector<float> const& left, std::vector<float> const& right,
                     int block)
{
    Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
    std::vector<float> l = left, r = right;
    for (std::size_t offset = 0; offset < left.size(); offset += static_cast<std::size_t>(block))
    {
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - offset));
        float* const outL = out.left.data() + offset;
        float* const outR = out.right.data() + offset;
        switch (layout)
        {
            case Layout::monoToStereo:
                mixer.processMonoToStereo(l.data() + offset, outL, outR, n);
                break;
            case Layout::stereo:
                mixer.processStereo(l.data() + offset, r.data() + offset, outL, outR, n);
                break;
            case Layout::stereoToDualMono:
                mixer.processStereoToDualMono(l.data() + offset, r.data() + offset, outL, outR, n);
                break;
        }
    }
    return out;
}

inline float maxDifference(std::vector<float> const& a, std::vector<float> const& b)
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? worst : 1e30f;
}

inline float maxAbs(std::vector<float> const& a)
{
    float worst = 0.0f;
    for (float x : a)
        worst = std::max(worst, std::fabs(x));
    return worst;
}

/** The normalised value that puts a parameter at `physical` on a linear range. */
inline float normalised(float physical, float minimum, float maximum)
{
    return (physical - minimum) / (maximum - minimum);
}

/** Both filters of the slot switched off (HPF at 0, LPF at 1). */
inline void filtersOff(Mixer& mixer)
{
    mixer.setParameterValue(Mixer::Parameters::HPFFrequency, 0.0f);
    mixer.setParameterValue(Mixer::Parameters::LPFFrequency, 1.0f);
}

/** The metadata key of slot 0. */
inline Tavrel::String key0()
{
    return Tavrel::String("IRPath0");
}

/** Calls f on each of the four chains of the mixer's slot 0: the slot's two and the consolidated
    processor's two. */
template <typename Function>
void forEachChain(Mixer& mixer, Function&& f)
{
    f(mixer.getSlotProcessor(0).firstChain);
    f(mixer.getSlotProcessor(0).secondChain);
    f(mixer.getConsolidator().processor.firstChain);
    f(mixer.getConsolidator().processor.secondChain);
}

/** An "IRPath" metadata value. */
inline Tavrel::Variant pathValue(std::string const& path)
{
    return Tavrel::Variant(Tavrel::String(path.c_str()));
}

} // namespace IrTest
