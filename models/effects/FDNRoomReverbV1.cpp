#include "models/effects/FDNRoomReverbV1.h"
#include "models/effects/StatusSwitch.h"

#include "tavrel_components/parameters/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

int const FDNRoomReverbV1::primes[FDNRoomReverbV1::numPrimes] = {
    2,    3,    5,    7,    11,   13,   17,   19,   23,   29,   31,   37,   41,   43,   47,   53,   59,   61,   67,
    71,   73,   79,   83,   89,   97,   101,  103,  107,  109,  113,  127,  131,  137,  139,  149,  151,  157,  163,
    167,  173,  179,  181,  191,  193,  197,  199,  211,  223,  227,  229,  233,  239,  241,  251,  257,  263,  269,
    271,  277,  281,  283,  293,  307,  311,  313,  317,  331,  337,  347,  349,  353,  359,  367,  373,  379,  383,
    389,  397,  401,  409,  419,  421,  431,  433,  439,  443,  449,  457,  461,  463,  467,  479,  487,  491,  499,
    503,  509,  521,  523,  541,  547,  557,  563,  569,  571,  577,  587,  593,  599,  601,  607,  613,  617,  619,
    631,  641,  643,  647,  653,  659,  661,  673,  677,  683,  691,  701,  709,  719,  727,  733,  739,  743,  751,
    757,  761,  769,  773,  787,  797,  809,  811,  821,  823,  827,  829,  839,  853,  857,  859,  863,  877,  881,
    883,  887,  907,  911,  919,  929,  937,  941,  947,  953,  967,  971,  977,  983,  991,  997,  1009, 1013, 1019,
    1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069, 1087, 1091, 1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151,
    1153, 1163, 1171, 1181, 1187, 1193, 1201, 1213, 1217, 1223, 1229, 1231, 1237, 1249, 1259, 1277, 1279, 1283, 1289,
    1291, 1297, 1301, 1303, 1307, 1319, 1321, 1327, 1361, 1367, 1373, 1381, 1399, 1409, 1423, 1427, 1429, 1433, 1439,
    1447, 1451, 1453, 1459, 1471, 1481, 1483, 1487, 1489, 1493, 1499, 1511, 1523, 1531, 1543, 1549, 1553, 1559, 1567,
    1571, 1579, 1583, 1597, 1601, 1607, 1609, 1613, 1619, 1621, 1627, 1637, 1657, 1663, 1667, 1669, 1693, 1697, 1699,
    1709, 1721, 1723, 1733, 1741, 1747, 1753, 1759, 1777, 1783, 1787, 1789, 1801, 1811, 1823, 1831, 1847, 1861, 1867,
    1871, 1873, 1877, 1879, 1889, 1901, 1907, 1913, 1931, 1933, 1949, 1951, 1973, 1979, 1987, 1993, 1997, 1999, 2003,
    2011, 2017, 2027, 2029, 2039, 2053, 2063, 2069, 2081, 2083, 2087, 2089, 2099, 2111, 2113, 2129, 2131, 2137, 2141,
    2143, 2153, 2161, 2179, 2203, 2207, 2213, 2221, 2237, 2239, 2243, 2251, 2267, 2269, 2273, 2281, 2287, 2293, 2297,
    2309, 2311, 2333, 2339, 2341, 2347, 2351, 2357, 2371, 2377, 2381, 2383, 2389, 2393, 2399, 2411, 2417, 2423, 2437,
    2441, 2447, 2459, 2467, 2473, 2477, 2503, 2521, 2531, 2539, 2543, 2549, 2551, 2557, 2579, 2591, 2593, 2609, 2617,
    2621, 2633, 2647, 2657, 2659, 2663, 2671, 2677, 2683, 2687, 2689, 2693, 2699, 2707, 2711, 2713, 2719, 2729, 2731,
    2741, 2749, 2753, 2767, 2777, 2789, 2791, 2797, 2801, 2803, 2819, 2833, 2837, 2843, 2851, 2857, 2861, 2879, 2887,
    2897, 2903, 2909, 2917, 2927, 2939, 2953, 2957, 2963, 2969, 2971, 2999, 3001, 3011, 3019, 3023, 3037, 3041, 3049,
    3061, 3067, 3079, 3083, 3089, 3109, 3119, 3121, 3137, 3163, 3167, 3169, 3181, 3187, 3191, 3203, 3209, 3217, 3221,
    3229, 3251, 3253, 3257, 3259, 3271, 3299, 3301, 3307, 3313, 3319, 3323, 3329, 3331, 3343, 3347, 3359, 3361, 3371,
    3373, 3389, 3391, 3407, 3413, 3433, 3449, 3457, 3461, 3463, 3467, 3469, 3491, 3499, 3511, 3517, 3527, 3529, 3533,
    3539, 3541, 3547, 3557, 3559, 3571, 3581, 3583, 3593, 3607, 3613, 3617, 3623, 3631, 3637, 3643, 3659, 3671, 3673,
    3677, 3691, 3697, 3701, 3709, 3719, 3727, 3733, 3739, 3761, 3767, 3769, 3779, 3793, 3797, 3803, 3821, 3823, 3833,
    3847, 3851, 3853, 3863, 3877, 3881, 3889, 3907, 3911, 3917, 3919, 3923, 3929, 3931, 3943, 3947, 3967, 3989, 4001,
    4003, 4007, 4013, 4019, 4021, 4027, 4049, 4051, 4057, 4073, 4079, 4091, 4093, 4099, 4111, 4127, 4129, 4133, 4139,
    4153, 4157, 4159, 4177, 4201, 4211, 4217, 4219, 4229, 4231, 4241, 4243, 4253, 4259, 4261, 4271, 4273, 4283, 4289,
    4297, 4327, 4337, 4339, 4349, 4357, 4363, 4373, 4391, 4397, 4409, 4421, 4423, 4441, 4447, 4451, 4457, 4463, 4481,
    4483, 4493, 4507, 4513, 4517, 4519, 4523, 4547, 4549, 4561, 4567, 4583, 4591, 4597, 4603, 4621, 4637, 4639, 4643,
    4649, 4651, 4657, 4663, 4673, 4679, 4691, 4703, 4721, 4723, 4729, 4733, 4751, 4759, 4783, 4787, 4789, 4793, 4799,
    4801, 4813, 4817, 4831, 4861, 4871, 4877, 4889, 4903, 4909, 4919, 4931, 4933, 4937, 4943, 4951, 4957, 4967, 4969,
    4973, 4987, 4993, 4999, 5003, 5009, 5011, 5021, 5023, 5039, 5051, 5059, 5077, 5081, 5087, 5099, 5101, 5107, 5113,
    5119, 5147, 5153, 5167, 5171, 5179, 5189, 5197, 5209, 5227, 5231, 5233, 5237, 5261, 5273, 5279, 5281, 5297, 5303,
    5309, 5323, 5333, 5347, 5351, 5381, 5387, 5393, 5399, 5407, 5413, 5417, 5419, 5431, 5437, 5441, 5443, 5449, 5471,
    5477, 5479, 5483, 5501, 5503, 5507, 5519, 5521, 5527, 5531, 5557, 5563, 5569, 5573, 5581, 5591, 5623, 5639, 5641,
    5647, 5651, 5653, 5657, 5659, 5669, 5683, 5689, 5693, 5701, 5711, 5717, 5737, 5741, 5743, 5749, 5779, 5783, 5791,
    5801, 5807, 5813, 5821, 5827, 5839, 5843, 5849, 5851, 5857, 5861, 5867, 5869, 5879, 5881, 5897, 5903, 5923, 5927,
    5939, 5953, 5981, 5987, 6007, 6011, 6029, 6037, 6043, 6047, 6053, 6067, 6073, 6079, 6089, 6091, 6101, 6113, 6121,
    6131, 6133, 6143, 6151, 6163, 6173, 6197, 6199, 6203, 6211, 6217, 6221, 6229, 6247, 6257, 6263, 6269, 6271, 6277,
    6287, 6299, 6301, 6311, 6317, 6323, 6329, 6337, 6343, 6353, 6359, 6361, 6367, 6373, 6379, 6389, 6397, 6421, 6427,
    6449, 6451, 6469, 6473, 6481, 6491, 6521, 6529, 6547, 6551, 6553, 6563, 6569, 6571, 6577, 6581, 6599, 6607, 6619,
    6637, 6653, 6659, 6661, 6673, 6679, 6689, 6691, 6701, 6703, 6709, 6719, 6733, 6737, 6761, 6763, 6779, 6781, 6791,
    6793, 6803, 6823, 6827, 6829, 6833, 6841, 6857, 6863, 6869, 6871, 6883, 6899, 6907, 6911, 6917, 6947, 6949, 6959,
    6961, 6967, 6971, 6977, 6983, 6991, 6997, 7001, 7013, 7019, 7027, 7039, 7043, 7057, 7069, 7079, 7103, 7109, 7121,
    7127, 7129, 7151, 7159, 7177, 7187, 7193, 7207, 7211, 7213, 7219, 7229, 7237, 7243, 7247, 7253, 7283, 7297, 7307,
    7309, 7321, 7331, 7333, 7349, 7351, 7369, 7393, 7411, 7417, 7433, 7451, 7457, 7459, 7477, 7481, 7487, 7489, 7499,
    7507, 7517, 7523, 7529, 7537, 7541, 7547, 7549, 7559, 7561, 7573, 7577, 7583, 7589, 7591, 7603, 7607, 7621, 7639,
    7643, 7649, 7669, 7673, 7681, 7687, 7691, 7699, 7703, 7717, 7723, 7727, 7741, 7753, 7757, 7759, 7789, 7793, 7817,
    7823, 7829, 7841, 7853, 7867, 7873, 7877, 7879, 7883, 7901, 7907, 7919,
};

namespace
{

using P = FDNRoomReverbV1::Parameters;

/** A rounded-up sample count: 0 when not in 1 … 2³¹ − 1 (or not a number). */
int toSampleCount(float exact)
{
    double const d = static_cast<double>(exact);
    if (!(d >= 1.0) || d > 2147483647.0)
        return 0;
    return static_cast<int>(d);
}

/** The decorrelator's delays and gains as the room uses them. */
struct DecorrelatorSetting
{
    float ms;
    float gain;
};

constexpr DecorrelatorSetting decorrelatorSettings[2][3] = {
    {{6.3f, 0.327f}, {9.3f, 0.602f}, {4.6f, 0.419f}},
    {{7.8f, 0.392f}, {4.3f, 0.6f}, {11.0f, 0.47f}},
};

void applyWidth(double* left, double* right, int n, double spread)
{
    for (int i = 0; i < n; ++i)
    {
        double const l = left[i];
        double const r = right[i];
        double const mid = (l + r) * 0.5;
        double const side = (l - r) * spread * 0.5;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

} // namespace

FDNRoomReverbV1::FDNRoomReverbV1(int numLines, String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 2, 2, sampleRate),
      network(numLines, sampleRate),
      decorrelator(44100.0f)
{
    for (PitchModulator<double>& modulator : preModulators)
    {
        LFO<double>& lfo = modulator.oscillator;
        lfo.waveform = LFO<double>::Waveform::Sine;
        lfo.amplitude = 0.25;
        lfo.offset = 0.25;
        lfo.phaseOffset = 0.0;
        lfo.phase = 0.75;
        lfo.frequency = 1.0;
        lfo.setSampleRate(44100.0f);
        int const exact = toSampleCount(std::ceil(44100.0f * 0.2f / 1000.0f));
        modulator.line.setDelayInSamples(exact > 0 ? exact + 1 : 1);
    }
    for (Filter& filter : filters)
        filter.initialize(44100.0f, 1000.0f, 0.70710677f, 1.0f, Filter::Type::LowPass);
    // The units start at 44.1 kHz; a room built at another rate gets no rate change from the
    // framework, so it brings them to its rate itself (the network already is).
    if (sampleRate != 44100.0f)
        moveUnitsToRate(sampleRate);

    setTemporaryProcessingModeSettings(tailMs, ProcessingMode::Bypass, false);

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    auto linear = [](float lo, float hi) { return Range<float>(lo, hi, ScaleType::Linear, 0.0f, 0.0f, true, true); };
    auto slow = [](float lo, float hi) { return Range<float>(lo, hi, ScaleType::SlowStart, 9.0f, 0.0f, true, true); };
    registerParameter(P::Status, "Status", 1.0f, unit);
    registerParameter(P::DryLevel, "Dry Level", 1.0f, unit);
    registerParameter(P::WetLevel, "Wet Level", 0.5f, linear(0.0f, 2.0f));
    registerParameter(P::PreDelay, "Pre Delay", 0.1f, linear(0.0f, 200.0f));
    registerParameter(P::Time, "Time", 0.5f, unit);
    registerParameter(P::Diffusion1, "Diffusion 1", 0.5f, unit);
    registerParameter(P::Diffusion2, "Diffusion 2", 0.5f, unit);
    registerParameter(P::Density, "Density", 0.5f, unit);
    registerParameter(P::Regeneration, "Regeneration", 0.5f, linear(0.0f, 0.69f));
    registerParameter(P::Spread, "Spread", 0.5f, linear(0.5f, 1.5f));
    registerParameter(P::HpfFrequency, "HPF Frequency", 0.0f, slow(20.0f, 1000.0f));
    registerParameter(P::LpfFrequency, "LPF Frequency", 1.0f, slow(4000.0f, 22050.0f));
    registerParameter(P::PreModulationRate, "Pre Modulation Rate", 0.0f, linear(0.1f, 10.0f));
    registerParameter(P::PreModulationDepth, "Pre Modulation Depth", 0.0f, unit);
    registerParameter(P::TailSpillover, "Tail Spillover", 0.0f, unit);
    registerParameter(P::HighBandwidth, "High Bandwidth", 1.0f, slow(100.0f, 36000.0f));
    registerParameter(P::LowBandwidth, "Low Bandwidth", 0.0f, slow(1.0f, 10000.0f));

    for (int c = 0; c < 2; ++c)
    {
        filters[c].type = Filter::Type::HighPass;
        filters[c].frequency = getParameterValueInRange(P::HpfFrequency);
        filters[c].updateCoefficients();
        filters[2 + c].type = Filter::Type::LowPass;
        filters[2 + c].frequency = getParameterValueInRange(P::LpfFrequency);
        filters[2 + c].updateCoefficients();
    }

    // The decorrelator's own delays give way to the room's, counted at the construction rate.
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 3; ++e)
        {
            auto& allPass = decorrelator.getAllPass(c, e);
            allPass.setGain(static_cast<double>(decorrelatorSettings[c][e].gain));
            int const samples = toSampleCount(std::ceil(decorrelatorSettings[c][e].ms * sampleRate / 1000.0f));
            allPass.getDelayLine().setDelayInSamples(samples);
        }

    reloadProgram();
}

FDNRoomReverbV1::~FDNRoomReverbV1() = default;

int FDNRoomReverbV1::selectLength(float value, int offset, int step, int j, float rate)
{
    float const target = std::trunc((value + value) * static_cast<float>(offset));
    int const o = static_cast<int>(std::upper_bound(primes, primes + numPrimes, target,
                                                    [](float t, int prime) { return t < static_cast<float>(prime); })
                                   - primes);
    // Offsets and steps that run past the table take its last prime instead of reading beyond it.
    long long const index =
        std::min<long long>(static_cast<long long>(o) + static_cast<long long>(j) * step, numPrimes - 1);
    float const length = static_cast<float>(primes[std::max<long long>(index, 0)]) * rate / 44100.0f;
    double const whole = std::trunc(static_cast<double>(length));
    if (!(whole >= 0.0) || whole > 2147483647.0)
        return 0;
    return static_cast<int>(whole);
}

void FDNRoomReverbV1::applyLineLengths(float value)
{
    for (int j = 0; j < network.getNumLines(); ++j)
    {
        DelayLine<double>& line = network.getLine(j);
        line.setDelayInSamples(selectLength(value, timeOffset, timeStep, j, getSampleRate()));
    }
}

void FDNRoomReverbV1::applyAllPassLengths(float value)
{
    for (int j = 0; j < network.getNumLines(); ++j)
    {
        DelayLine<double>& line = network.getAllPass(j).getDelayLine();
        line.setDelayInSamples(selectLength(value, diffusionOffset, diffusionStep, j, getSampleRate()));
    }
}

void FDNRoomReverbV1::setTimeOffset(int offset)
{
    timeOffset = offset;
    onParameterValueChange(P::Time, getParameterValue(P::Time));
}

void FDNRoomReverbV1::setTimeStep(int step)
{
    timeStep = step;
    onParameterValueChange(P::Time, getParameterValue(P::Time));
}

void FDNRoomReverbV1::setDiffusionOffset(int offset)
{
    diffusionOffset = offset;
    onParameterValueChange(P::Diffusion1, getParameterValue(P::Diffusion1));
}

void FDNRoomReverbV1::setDiffusionStep(int step)
{
    diffusionStep = step;
    onParameterValueChange(P::Diffusion1, getParameterValue(P::Diffusion1));
}

void FDNRoomReverbV1::onParameterValueChange(int index, float x)
{
    if (index < 0 || index >= Parameters::count)
        return;
    Range<float> const& range = getParameterRange(index);
    float const p = range.min
                    + Math::Curves::applyCurve<float>(x, range.scaleType, range.curveParameter1, range.curveParameter2)
                          * (range.max - range.min);
    // A length change only moves read positions, unless a ring has to grow: then it counts as a write.
    bool const resizes = index == P::PreDelay || index == P::Time || index == P::Diffusion1;
    long long const sizesBefore = resizes ? ringSizes() : 0;
    switch (index)
    {
        case P::Status:
            applyStatusSwitch(*this, x, P::TailSpillover);
            break;
        case P::DryLevel:
            dryLevel = static_cast<double>(p);
            break;
        case P::WetLevel:
            wetLevel = static_cast<double>(p);
            break;
        case P::PreDelay:
            for (DelayLine<double>& line : preDelays)
                line.setDelayInMillis(p);
            break;
        case P::Time:
            applyLineLengths(x);
            break;
        case P::Diffusion1:
            applyAllPassLengths(x);
            break;
        case P::Diffusion2:
            decorrelator.setMixAmount(static_cast<double>(x));
            break;
        case P::Density:
            for (int j = 0; j < network.getNumLines(); ++j)
                network.getAllPass(j).setGain(static_cast<double>(x));
            break;
        case P::Regeneration:
            network.setRegeneration(static_cast<double>(p));
            break;
        case P::Spread:
            spread = static_cast<double>(p);
            break;
        case P::HighBandwidth:
            network.setLowPassFrequency(static_cast<double>(p));
            break;
        case P::LowBandwidth:
            network.setDCBlockerFrequency(static_cast<double>(p));
            break;
        case P::HpfFrequency:
            for (int c = 0; c < 2; ++c)
            {
                filters[c].frequency = p;
                filters[c].updateCoefficients();
            }
            break;
        case P::LpfFrequency:
            for (int c = 0; c < 2; ++c)
            {
                filters[2 + c].frequency = p;
                filters[2 + c].updateCoefficients();
            }
            break;
        case P::PreModulationRate:
            for (PitchModulator<double>& modulator : preModulators)
                modulator.oscillator.setFrequency(static_cast<double>(p));
            break;
        case P::PreModulationDepth:
            for (PitchModulator<double>& modulator : preModulators)
            {
                double const half = static_cast<double>(0.5f * p);
                modulator.oscillator.amplitude = half;
                modulator.oscillator.offset = half;
            }
            break;
        default:
            // "Tail Spillover" is read when the room is switched off.
            break;
    }
    if (resizes && ringSizes() != sizesBefore)
        markMemoryWritten();
}

long long FDNRoomReverbV1::ringSizes() const noexcept
{
    long long total = 0;
    for (int j = 0; j < network.getNumLines(); ++j)
        total += network.getLine(j).getSize() + network.getAllPass(j).getDelayLine().getSize();
    for (DelayLine<double> const& line : preDelays)
        total += line.getSize();
    return total;
}

void FDNRoomReverbV1::onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate)
{
    if (mode != ProcessingMode::Bypass)
        return;
    if (getParameterValue(P::TailSpillover) >= 0.5f && !immediate)
        setProcessingMode(ProcessingMode::TemporaryTail);
    else
        resetMemory();
}

int FDNRoomReverbV1::pieceLength() const noexcept
{
    return std::max(1, dryBuffers.getCapacity());
}

void FDNRoomReverbV1::runFront(int channel, double const* input, double* output, int n)
{
    DelayLine<double>& line = preDelays[channel];
    PitchModulator<double>& modulator = preModulators[channel];
    for (int i = 0; i < n; ++i)
        output[i] = line.process(input[i]);
    for (int i = 0; i < n; ++i)
        output[i] = modulator.modulate(output[i]);
}

void FDNRoomReverbV1::runBackStereo(double* left, double* right, int n)
{
    decorrelator.process(0, left, left, n);
    decorrelator.process(1, right, right, n);
    filters[0].process(left, left, n);
    filters[2].process(left, left, n);
    filters[1].process(right, right, n);
    filters[3].process(right, right, n);
    applyWidth(left, right, n, spread);
}

void FDNRoomReverbV1::processMonoPiece(double* input, double* output, int n)
{
    double* const dry = dryBuffers[0];
    std::memcpy(dry, input, sizeof(double) * static_cast<std::size_t>(n));
    runFront(0, dry, output, n);
    // Only the left modulator runs: the right one's phase follows so that both stay in step.
    LFO<double>& right = preModulators[1].oscillator;
    right.phase = LFO<double>::wrap(right.phase + static_cast<double>(n) * right.increment);
    for (int i = 0; i < n; ++i)
        output[i] = network.process(output[i]);
    decorrelator.process(0, output, output, n);
    filters[0].process(output, output, n);
    filters[2].process(output, output, n);
    for (int i = 0; i < n; ++i)
        output[i] = dry[i] * dryLevel + output[i] * wetLevel;
}

void FDNRoomReverbV1::processMonoToStereoPiece(double* input, double* outputLeft, double* outputRight, int n)
{
    double* const dry = dryBuffers[0];
    std::memcpy(dry, input, sizeof(double) * static_cast<std::size_t>(n));
    runFront(0, dry, outputLeft, n);
    LFO<double>& right = preModulators[1].oscillator;
    right.phase = LFO<double>::wrap(right.phase + static_cast<double>(n) * right.increment);
    network.process(outputLeft, outputLeft, outputRight, n);
    runBackStereo(outputLeft, outputRight, n);
    for (int i = 0; i < n; ++i)
    {
        outputLeft[i] = dry[i] * dryLevel + outputLeft[i] * wetLevel;
        outputRight[i] = dry[i] * dryLevel + outputRight[i] * wetLevel;
    }
}

void FDNRoomReverbV1::processStereoPiece(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                         int n)
{
    double* const dryLeft = dryBuffers[0];
    double* const dryRight = dryBuffers[1];
    std::memcpy(dryLeft, inputLeft, sizeof(double) * static_cast<std::size_t>(n));
    std::memcpy(dryRight, inputRight, sizeof(double) * static_cast<std::size_t>(n));
    runFront(0, dryLeft, outputLeft, n);
    runFront(1, dryRight, outputRight, n);
    network.process(outputLeft, outputRight, outputLeft, outputRight, n);
    runBackStereo(outputLeft, outputRight, n);
    for (int i = 0; i < n; ++i)
    {
        outputLeft[i] = dryLeft[i] * dryLevel + outputLeft[i] * wetLevel;
        outputRight[i] = dryRight[i] * dryLevel + outputRight[i] * wetLevel;
    }
}

void FDNRoomReverbV1::onProcessMono(double* input, double* output, int n)
{
    markMemoryWritten();
    int const piece = pieceLength();
    for (int done = 0; done < n; done += piece)
        processMonoPiece(input + done, output + done, std::min(piece, n - done));
}

void FDNRoomReverbV1::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    markMemoryWritten();
    int const piece = pieceLength();
    for (int done = 0; done < n; done += piece)
        processMonoToStereoPiece(input + done, outputLeft + done, outputRight + done, std::min(piece, n - done));
}

void FDNRoomReverbV1::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                      int n)
{
    markMemoryWritten();
    int const piece = pieceLength();
    for (int done = 0; done < n; done += piece)
    {
        int const m = std::min(piece, n - done);
        processStereoPiece(inputLeft + done, inputRight + done, outputLeft + done, outputRight + done, m);
    }
}

void FDNRoomReverbV1::onSampleRateChange(float rate)
{
    markMemoryWritten();
    network.setSampleRate(rate);
    moveUnitsToRate(rate);
}

void FDNRoomReverbV1::moveUnitsToRate(float rate)
{
    decorrelator.setSampleRate(rate);
    for (int c = 0; c < 2; ++c)
    {
        preDelayLengths[c].changeRateKeepingMillis(preDelays[c], rate);
        preModulatorLengths[c].changeRateKeepingMillis(preModulators[c].line, rate);
    }
    for (PitchModulator<double>& modulator : preModulators)
    {
        modulator.oscillator.setSampleRate(rate);
        modulator.onSampleRateChanged(rate);
    }
    for (Filter& filter : filters)
    {
        filter.sampleRate = rate;
        filter.updateCoefficients();
    }
}

void FDNRoomReverbV1::onBlockSizeChange(int n)
{
    markMemoryWritten();
    dryBuffers.setBlockSize(n);
}

void FDNRoomReverbV1::onMemoryReset()
{
    // Nothing was written since the last clear: the memory already is as the clear leaves it.
    if (memoryClean.load(std::memory_order_acquire))
        return;
    network.resetMemory();
    decorrelator.resetMemory();
    for (DelayLine<double>& line : preDelays)
        line.resetMemory();
    for (PitchModulator<double>& modulator : preModulators)
    {
        modulator.oscillator.resetMemory();
        modulator.line.resetMemory();
        modulator.onMemoryReset();
    }
    for (Filter& filter : filters)
        filter.resetMemory();
    for (int c = 0; c < 2; ++c)
        std::memset(dryBuffers[c], 0, sizeof(double) * static_cast<std::size_t>(dryBuffers.getCapacity()));
    memoryClean.store(true, std::memory_order_release);
}

} // namespace Tavrel
