#pragma once

// Stand-in cabinet impulse responses from a physical model of a guitar speaker in a closed cabinet,
// picked up by a microphone in front of it. Deterministic: the same design gives the same samples.
//
// The chain, per grid position (ring r of the cone from the dust cap outwards, sector s, distance z,
// microphone angle w):
//  - the cone's fundamental resonance in the closed box (a second-order high-pass with a resonant
//    peak at the frequency of the speaker's load circuit, about 97 Hz),
//  - a box standing wave and the cone's break-up modes (peaks between 1.5 and 4.5 kHz that fade and
//    move down as the microphone moves from the dust cap to the edge of the cone; the two sides of
//    the cone differ slightly),
//  - the cone's loss of treble: fourth-order low-pass whose corner falls towards the edge of the cone
//    and with the microphone's angle off axis, then a second one for the voice-coil inductance,
//  - the microphone: a dynamic capsule with a presence lift, or a ribbon that is darker and has more
//    proximity bass; proximity bass falls with the distance,
//  - the room: a few early reflections (floor, back wall, ceiling) that grow with the distance,
//    low-passed, with a short diffuse tail.
// The distance delay and the distance level are left to the positional cabinet's render settings.

#include "tools/cabinet_generator/CabinetArchiveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace CabinetSynthesis
{

constexpr double pi = 3.14159265358979323846;

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process(double x)
    {
        double const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2)
    {
        Biquad q;
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
        return q;
    }

    static Biquad lowPass(double f, double Q, double rate)
    {
        double const w = 2 * pi * f / rate, c = std::cos(w), alpha = std::sin(w) / (2 * Q);
        return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad highPass(double f, double Q, double rate)
    {
        double const w = 2 * pi * f / rate, c = std::cos(w), alpha = std::sin(w) / (2 * Q);
        return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }

    static Biquad peak(double f, double Q, double gainDb, double rate)
    {
        double const A = std::pow(10.0, gainDb / 40), w = 2 * pi * f / rate, c = std::cos(w),
                     alpha = std::sin(w) / (2 * Q);
        return make(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
    }

    static Biquad lowShelf(double f, double gainDb, double rate)
    {
        double const A = std::pow(10.0, gainDb / 40), w = 2 * pi * f / rate, c = std::cos(w),
                     alpha = std::sin(w) / 2 * std::sqrt(2.0), sa = 2 * std::sqrt(A) * alpha;
        return make(A * ((A + 1) - (A - 1) * c + sa), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - sa),
                    (A + 1) + (A - 1) * c + sa, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sa);
    }
};

enum class Microphone
{
    dynamic,
    ribbon
};

struct Design
{
    std::string name;
    Microphone microphone = Microphone::dynamic;
    int rate = 48000;
    int length = 2048;
    int rings = 4;
    int sectors = 2;
    int zCount = 4;
    int wCount = 4;
    /** The speaker's equivalent circuit R0, R1, R2, R3, R4, RP, RX, C1, L1, L2, L3. */
    double load[11] = {32, 4.1, 117.5, 117.5, 1e-12, 14382, 0.0105, 0.0002, 0.000135, 0.0135, 1.0};
    bool distanceDelay = true;
    double zMin = 0.025, zMax = 0.30; ///< metres
    double ringGainDb = 2.0, zGainDb = 6.0, wGainDb = 1.5, globalGainDb = 0.0;
    unsigned seed = 1;

    /** The cone's resonance in the box: that of the load circuit's L2 and C1. */
    double coneResonance() const { return 1.0 / (2 * pi * std::sqrt(load[9] * load[7])); }
};

/** A small deterministic generator for the room's diffuse tail. */
struct Lcg
{
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

/** The unnormalised response of one grid position. */
inline std::vector<double> rawResponse(Design const& d, int ring, int sector, int z, int w)
{
    double const rate = d.rate;
    double const r = d.rings > 1 ? static_cast<double>(ring) / (d.rings - 1) : 0.0;
    double const zp = d.zCount > 1 ? static_cast<double>(z) / (d.zCount - 1) : 0.0;
    double const wp = d.wCount > 1 ? static_cast<double>(w) / (d.wCount - 1) : 0.0;
    double const side = ring == 0 ? 0.0 : (sector == 0 ? 1.0 : -1.0);
    double const distance = d.zMin + (d.zMax - d.zMin) * zp;
    bool const ribbon = d.microphone == Microphone::ribbon;

    std::vector<Biquad> chain;
    // Cone and closed box.
    chain.push_back(Biquad::highPass(d.coneResonance(), 1.6, rate));
    chain.push_back(Biquad::highPass(55.0, 0.6, rate));
    chain.push_back(Biquad::peak(240.0 + 15.0 * side, 3.0, 2.0 - 1.0 * zp, rate)); // box standing wave
    chain.push_back(Biquad::peak(700.0, 0.9, -1.5, rate));                         // the usual mid dip
    // Break-up modes, strongest at the dust cap.
    double const breakup = 1.0 - 0.7 * r;
    double const modeShift = 1.0 - 0.12 * r + 0.03 * side;
    chain.push_back(Biquad::peak(1600.0 * modeShift, 2.5, 4.0 * breakup, rate));
    chain.push_back(Biquad::peak(2600.0 * modeShift, 3.5, 5.5 * breakup, rate));
    chain.push_back(Biquad::peak(3900.0 * modeShift, 4.0, 4.0 * breakup - 1.0, rate));
    // Treble loss: towards the edge of the cone and off axis.
    double const corner = 5200.0 * (1.0 - 0.45 * r) * (1.0 - 0.35 * wp);
    chain.push_back(Biquad::lowPass(corner, 0.54, rate));
    chain.push_back(Biquad::lowPass(corner, 1.31, rate));
    chain.push_back(Biquad::lowPass(7000.0, 0.7, rate)); // voice-coil inductance
    // Microphone, with its proximity bass falling off over the first decimetres.
    double const proximity = (ribbon ? 7.0 : 4.0) * std::exp(-(distance - d.zMin) / 0.08);
    chain.push_back(Biquad::lowShelf(ribbon ? 260.0 : 200.0, proximity, rate));
    if (ribbon)
    {
        chain.push_back(Biquad::lowPass(6000.0, 0.6, rate));
        chain.push_back(Biquad::peak(3000.0, 0.7, -2.0, rate));
    }
    else
    {
        chain.push_back(Biquad::peak(4200.0, 1.2, 3.0, rate));
        chain.push_back(Biquad::lowPass(9000.0, 0.7, rate));
    }

    std::vector<double> impulse(static_cast<std::size_t>(d.length), 0.0);
    impulse[0] = 1.0;
    // The room: reflections arrive later than the direct sound by their extra path, their level
    // grows with the distance of the microphone.
    struct Reflection
    {
        double extraMetres;
        double level;
    };
    Reflection const reflections[] = {{1.05, 0.30}, {2.30, 0.22}, {3.40, 0.16}, {4.60, 0.12}};
    double const roomAmount = 0.25 + 0.75 * zp;
    for (Reflection const& reflection : reflections)
    {
        double const at = (reflection.extraMetres - distance * 0.5) / 343.1 * rate;
        int const i = static_cast<int>(at);
        if (i > 0 && i + 1 < d.length)
        {
            double const f = at - i;
            impulse[static_cast<std::size_t>(i)] += reflection.level * roomAmount * (1 - f);
            impulse[static_cast<std::size_t>(i) + 1] += reflection.level * roomAmount * f;
        }
    }
    Lcg noise{d.seed * 2654435761u + static_cast<std::uint32_t>(((ring * 7 + sector) * 13 + z) * 17 + w)};
    int const tailStart = static_cast<int>(0.012 * rate);
    for (int i = tailStart; i < d.length; ++i)
        impulse[static_cast<std::size_t>(i)] +=
            0.02 * roomAmount * noise.next() * std::exp(-(i - tailStart) / (0.006 * rate));

    // Room absorption: the reflections lose their treble (one pole at 3 kHz on everything after the
    // direct sound would also dull the direct sound, so only the later samples are filtered).
    double const pole = std::exp(-2 * pi * 3000.0 / rate);
    double state = 0;
    for (int i = 1; i < d.length; ++i)
    {
        state = (1 - pole) * impulse[static_cast<std::size_t>(i)] + pole * state;
        impulse[static_cast<std::size_t>(i)] = state;
    }

    std::vector<double> out(static_cast<std::size_t>(d.length));
    for (int i = 0; i < d.length; ++i)
    {
        double x = impulse[static_cast<std::size_t>(i)];
        for (Biquad& q : chain)
            x = q.process(x);
        out[static_cast<std::size_t>(i)] = x;
    }
    // A raised-cosine fade over the last quarter, so that the cut does not click.
    int const fade = d.length / 4;
    for (int i = 0; i < fade; ++i)
        out[static_cast<std::size_t>(d.length - fade + i)] *= 0.5 * (1 + std::cos(pi * (i + 0.5) / fade));
    return out;
}

/** Magnitude of a response at one frequency. */
inline double magnitudeAt(std::vector<double> const& ir, double frequency, double rate)
{
    double re = 0, im = 0;
    double const step = 2 * pi * frequency / rate;
    for (std::size_t n = 0; n < ir.size(); ++n)
    {
        re += ir[n] * std::cos(step * static_cast<double>(n));
        im -= ir[n] * std::sin(step * static_cast<double>(n));
    }
    return std::sqrt(re * re + im * im);
}

/** The grid's scale: the centre position, on axis and closest, passes its pass band at unity
    (the power mean over log-spaced frequencies from 100 Hz to 5 kHz at 0 dB), as a measured
    cabinet passes an amplifier's output. */
inline double normalisation(Design const& d)
{
    std::vector<double> const reference = rawResponse(d, 0, 0, 0, 0);
    double power = 0;
    int count = 0;
    for (double f = 100; f < 5000; f *= 1.02, ++count)
    {
        double const m = magnitudeAt(reference, f, d.rate);
        power += m * m;
    }
    return power > 0 ? 1.0 / std::sqrt(power / count) : 1.0;
}

inline std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

inline std::string configJson(Design const& d)
{
    static char const* const loadKeys[11] = {"R0", "R1", "R2", "R3", "R4", "RP", "RX", "C1", "L1", "L2", "L3"};
    std::string json = "{\"IRs\":{\"nc\":" + std::to_string(d.rings) + ",\"na\":" + std::to_string(d.sectors)
                       + ",\"nd\":" + std::to_string(d.zCount) + ",\"nr\":" + std::to_string(d.wCount)
                       + ",\"ns\":" + std::to_string(d.length) + ",\"sr\":" + std::to_string(d.rate) + "},\"Load\":{";
    for (int i = 0; i < 11; ++i)
        json += std::string(i > 0 ? "," : "") + "\"" + loadKeys[i] + "\":" + number(d.load[i]);
    json += "},\"Render\":{\"sdd\":" + std::string(d.distanceDelay ? "true" : "false") + ",\"zmin\":" + number(d.zMin)
            + ",\"zmax\":" + number(d.zMax) + ",\"rgl\":" + number(d.ringGainDb) + ",\"zgl\":" + number(d.zGainDb)
            + ",\"wgl\":" + number(d.wGainDb) + ",\"ggv\":" + number(d.globalGainDb) + "}}";
    return json;
}

/** One grid response as 32-bit floats, scaled by the grid's normalisation. */
inline std::vector<float> response(Design const& d, double scale, int ring, int sector, int z, int w)
{
    std::vector<double> const raw = rawResponse(d, ring, sector, z, w);
    std::vector<float> samples(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        samples[i] = static_cast<float>(raw[i] * scale);
    return samples;
}

/** The archive's entries: "Config.json", then the grid (the centre once per Z and W). */
inline std::vector<CabinetArchiveWriter::Entry> archiveEntries(Design const& d)
{
    std::vector<CabinetArchiveWriter::Entry> entries;
    entries.push_back({"Config.json", configJson(d)});
    double const scale = normalisation(d);
    for (int ring = 0; ring < d.rings; ++ring)
        for (int sector = 0; sector < (ring == 0 ? 1 : d.sectors); ++sector)
            for (int z = 0; z < d.zCount; ++z)
                for (int w = 0; w < d.wCount; ++w)
                    entries.push_back({CabinetArchiveWriter::gridEntryName(ring, sector, z, w),
                                       CabinetArchiveWriter::floatWav(response(d, scale, ring, sector, z, w), 1,
                                                                      static_cast<std::uint32_t>(d.rate))});
    return entries;
}

/** The grids' gain (their render setting "ggv") on top of the pass-band normalisation, so that the
    factory program plays at the DI's level: its cabinets sit at −18 dB of the application's −36 to
    0 dB cabinet level, and its amplifier's volumes of 0.2 leave the rest to the cabinets. The rig
    compresses (a compressor pedal, then the amplifier), so a quiet input comes out relatively
    louder: measured without it on the offline host's DI phrase (−8.0 dB) and on a hard-plucked E2
    (−3.8 dB), it puts the two either side of the DI's level. */
constexpr double factoryLevelCalibrationDb = 6.0;

/** The cabinets the factory program names. */
inline std::vector<Design> factoryDesigns()
{
    Design dynamic;
    dynamic.name = "4X12 LUMO 69V G12M - DYN 57";
    dynamic.microphone = Microphone::dynamic;
    dynamic.seed = 57;
    dynamic.globalGainDb = factoryLevelCalibrationDb;
    Design ribbon;
    ribbon.name = "4X12 LUMO 69V G12M - RIB 122";
    ribbon.microphone = Microphone::ribbon;
    ribbon.seed = 122;
    ribbon.globalGainDb = 1.0 + factoryLevelCalibrationDb;
    return {dynamic, ribbon};
}

} // namespace CabinetSynthesis
