/*
 * Synthesizes a guitar-like test signal, as a fixed phrase or as one plucked note, in a
 * single-channel clip. Notes are rendered one after another by a noise-excited string model that
 * adds into a shared buffer of doubles, and the result is scaled and narrowed to float at the end.
 * The single note borrows its scale from a ten-second phrase, so its level relates to the phrase
 * and not to its own peak.
 */
#include "DiPhrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace offline_host
{
namespace
{

// Small deterministic generator (xorshift64*), so the phrase is identical everywhere.
class Noise
{
public:
    // A zero state would stay zero through every shift and xor, hence the replacement.
    explicit Noise(std::uint64_t seed) : state(seed ? seed : 0x9E3779B97F4A7C15ull) {}

    double next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const std::uint64_t v = state * 0x2545F4914F6CDD1Dull;
        // The top 53 bits fill a double exactly; scaling by 2/2^53 and subtracting 1 gives [-1,
        // 1).
        return static_cast<double>(v >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

struct Note
{
    double start;  // seconds
    double length; // seconds until the string is damped
    int midiNote;
    double velocity; // 0..1
};

double midiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Extended Karplus-Strong string: noise excitation shaped by pick position and brightness, a
// two-point averaging loop filter, an all-pass for fractional tuning, and damping at note end.
void addPluckedString(std::vector<double>& out, double rate, const Note& note, Noise& noise)
{
    const double freq = midiToHz(note.midiNote);
    const double period = rate / freq;
    // The averaging filter delays by half a sample, so the line holds the whole part of period -
    // 0.5 and the all-pass the rest. At 44100 Hz, note 45 (110 Hz) has period 400.91: length 400,
    // frac 0.409, coefficient 0.419.
    const int length = std::max(2, static_cast<int>(std::floor(period - 0.5)));
    const double frac = period - 0.5 - length;
    const double apCoeff = (1.0 - frac) / (1.0 + frac);

    std::vector<double> line(static_cast<size_t>(length));
    const int pickOffset = std::max(1, static_cast<int>(std::lround(length * 0.14)));
    double lp = 0.0;
    const double brightness = 0.35 + 0.5 * note.velocity;
    std::vector<double> raw(static_cast<size_t>(length));
    for (auto& r : raw)
    {
        lp += brightness * (noise.next() - lp);
        r = lp;
    }
    // Subtracting the burst delayed by the pick offset (56 samples for length 400) carves the
    // notches of a pick position. It reads from raw because line is being overwritten.
    for (int i = 0; i < length; ++i)
        line[static_cast<size_t>(i)] =
            note.velocity
            * (raw[static_cast<size_t>(i)] - (i >= pickOffset ? raw[static_cast<size_t>(i - pickOffset)] : 0.0));

    const double t60 = std::clamp(4.0 * 110.0 / freq, 0.8, 4.0);
    // Gain per trip round the line that reaches -60 dB after t60 seconds: 110 Hz for 4 s is 440
    // trips, about 0.984 each.
    const double sustainGain = std::pow(0.001, 1.0 / (freq * t60));
    const double dampedGain = std::pow(0.001, 1.0 / (freq * 0.06));

    const auto first = static_cast<size_t>(std::lround(note.start * rate));
    const auto releaseAt = static_cast<size_t>(std::lround(note.length * rate));
    // A quarter second outlasts the 0.06 s damped decay, so the cut is inaudible.
    const auto ringOut = releaseAt + static_cast<size_t>(0.25 * rate);

    double previous = 0.0, apIn = 0.0, apOut = 0.0;
    size_t index = 0;
    for (size_t n = 0; n < ringOut && first + n < out.size(); ++n)
    {
        const double current = line[index];
        out[first + n] += current;
        const double averaged = 0.5 * (current + previous);
        previous = current;
        const double tuned = apCoeff * averaged + apIn - apCoeff * apOut;
        apIn = averaged;
        apOut = tuned;
        line[index] = tuned * (n < releaseAt ? sustainGain : dampedGain);
        index = (index + 1) % line.size();
    }
}

std::vector<Note> phraseNotes()
{
    std::vector<Note> notes;
    // Single-note line, eighths at 100 BPM.
    const int riff[] = {40, 43, 45, 47, 50, 52, 55, 52, 50, 47, 45, 43, 45, 47, 40, 52};
    double t = 0.1;
    for (int i = 0; i < 16; ++i)
    {
        // Velocities cycle through 0.55, 0.70, 0.85, 0.625 and 0.775.
        notes.push_back({t, 0.28, riff[i], 0.55 + 0.3 * ((i * 7) % 5) / 4.0});
        t += 0.3;
    }
    // Strummed chords: E minor, G, D, C, A; strings 12 ms apart, down and up strokes.
    const std::vector<std::vector<int>> chords = {
        {40, 47, 52, 55, 59, 64}, {43, 47, 50, 55, 59, 67}, {50, 57, 62, 66},
        {48, 52, 55, 60, 64},     {45, 52, 57, 61, 64},
    };
    t = 5.0;
    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto& chord = chords[c];
        const bool up = (c % 2) == 1;
        for (size_t s = 0; s < chord.size(); ++s)
        {
            // Only the start times are reversed on an up stroke: in a six-string chord, the lowest
            // string starts last, 60 ms late.
            const size_t order = up ? chord.size() - 1 - s : s;
            notes.push_back(
                {t + 0.012 * static_cast<double>(order), c + 1 == chords.size() ? 1.6 : 0.9, chord[s], 0.8});
        }
        t += 0.95;
    }
    return notes;
}

// The phrase's samples before scaling.
std::vector<double> phraseMix(double sampleRate, size_t total)
{
    std::vector<double> mix(total, 0.0);
    // One generator serves all notes in turn, so adding or reordering notes changes the noise of
    // those after it.
    Noise noise(0x5EEDCAFEull);
    for (const auto& note : phraseNotes())
        addPluckedString(mix, sampleRate, note, noise);
    return mix;
}

// The phrase's scale: its loudest sample at 0.35.
double scaleOf(const std::vector<double>& mix)
{
    double peak = 0.0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    // A silent mix gets scale 0 instead of a division by zero.
    return peak > 0.0 ? 0.35 / peak : 0.0;
}

AudioClip clipOf(const std::vector<double>& mix, double scale, double sampleRate)
{
    AudioClip clip;
    clip.sampleRate = sampleRate;
    clip.data.assign(1, std::vector<float>(mix.size()));
    for (size_t i = 0; i < mix.size(); ++i)
        clip.data[0][i] = static_cast<float>(mix[i] * scale);
    return clip;
}

} // namespace

AudioClip makeDiPhrase(double sampleRate, double seconds)
{
    const auto mix = phraseMix(sampleRate, static_cast<size_t>(std::lround(seconds * sampleRate)));
    return clipOf(mix, scaleOf(mix), sampleRate);
}

AudioClip makePluckedNote(double sampleRate, int midiNote, double seconds)
{
    const double scale = scaleOf(phraseMix(sampleRate, static_cast<size_t>(std::lround(10.0 * sampleRate))));
    std::vector<double> note(static_cast<size_t>(std::lround(seconds * sampleRate)), 0.0);
    Noise noise(0x9E3779B97F4A7C15ull + static_cast<unsigned>(midiNote));
    // Damping starts 0.25 s before the end, leaving room for the ring-out; shorter clips are
    // damped from the first sample.
    addPluckedString(note, sampleRate, {0.0, std::max(0.0, seconds - 0.25), midiNote, 1.0}, noise);
    return clipOf(note, scale, sampleRate);
}

} // namespace offline_host
