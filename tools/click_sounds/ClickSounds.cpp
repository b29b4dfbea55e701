// Writes the source that holds the metronome's two click sounds as complete WAV images (mono,
// 16-bit, 44100 Hz, 4411 frames): the accent, a bright short click, and the beat click, lower
// and with a longer body. Run by the build; the output depends only on this program.
//
// Every value is computed with additions, multiplications and divisions of doubles only (no
// library transcendental functions), so the bytes are the same on every IEEE machine.
//
// Usage: tavrel_click_sounds <output.cpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int sampleRate = 44100;
constexpr int frames = 4411; // 100 ms and one sample
constexpr double pi = 3.14159265358979323846;

// exp(x) by its series after halving x until it is small, then squaring back.
double seriesExp(double x)
{
    int halvings = 0;
    while (x > 0.125 || x < -0.125)
    {
        x *= 0.5;
        ++halvings;
    }
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        term = term * x / k;
        sum += term;
    }
    for (int i = 0; i < halvings; ++i)
        sum *= sum;
    return sum;
}

// cos(x) and sin(x) for |x| ≤ π by their series.
void seriesCosSin(double x, double& c, double& s)
{
    double cTerm = 1.0, sTerm = x;
    c = 1.0;
    s = x;
    for (int k = 1; k < 30; ++k)
    {
        cTerm = -cTerm * x * x / ((2 * k - 1) * (2 * k));
        sTerm = -sTerm * x * x / ((2 * k) * (2 * k + 1));
        c += cTerm;
        s += sTerm;
    }
}

struct Partial
{
    double frequency;
    double level;
};

// A click: partials under a short linear attack and an exponential decay, faded out over the
// last 30 ms so that it ends in silence, scaled to a peak of `peak` of full scale.
std::vector<std::int16_t> makeClick(std::vector<Partial> const& partials, double attackMs, double decayMs, double peak)
{
    std::vector<double> x(frames, 0.0);
    for (Partial const& p : partials)
    {
        double c, s;
        seriesCosSin(2.0 * pi * p.frequency / sampleRate, c, s);
        double re = 1.0, im = 0.0; // e^{iωn} by rotation
        for (int n = 0; n < frames; ++n)
        {
            x[size_t(n)] += p.level * im;
            double const nextRe = re * c - im * s;
            double const nextIm = re * s + im * c;
            re = nextRe;
            im = nextIm;
        }
    }
    int const attack = static_cast<int>(attackMs * sampleRate / 1000.0);
    double const decayStep = seriesExp(-1000.0 / (decayMs * sampleRate));
    int const fadeStart = frames - 30 * sampleRate / 1000;
    double envelope = 1.0;
    for (int n = 0; n < frames; ++n)
    {
        double gain = n < attack ? double(n + 1) / attack : envelope;
        if (n >= attack)
            envelope *= decayStep;
        if (n >= fadeStart)
            gain *= double(frames - 1 - n) / double(frames - 1 - fadeStart);
        x[size_t(n)] *= gain;
    }
    double largest = 0.0;
    for (double v : x)
        largest = v > largest ? v : (-v > largest ? -v : largest);
    std::vector<std::int16_t> out(frames);
    for (int n = 0; n < frames; ++n)
    {
        double const v = x[size_t(n)] / largest * peak * 32767.0;
        double const rounded = v >= 0.0 ? double(static_cast<long>(v + 0.5)) : -double(static_cast<long>(-v + 0.5));
        out[size_t(n)] = static_cast<std::int16_t>(rounded);
    }
    return out;
}

void put16(std::vector<unsigned char>& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putTag(std::vector<unsigned char>& b, char const* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(tag[i]));
}

std::vector<unsigned char> wavImage(std::vector<std::int16_t> const& samples)
{
    std::uint32_t const dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<unsigned char> b;
    putTag(b, "RIFF");
    put32(b, 36 + dataBytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, 1); // PCM
    put16(b, 1); // mono
    put32(b, sampleRate);
    put32(b, sampleRate * 2); // bytes per second
    put16(b, 2);              // block align
    put16(b, 16);             // bits
    putTag(b, "data");
    put32(b, dataBytes);
    for (std::int16_t s : samples)
        put16(b, static_cast<std::uint16_t>(s));
    return b;
}

void writeArray(std::FILE* f, char const* name, std::vector<unsigned char> const& bytes)
{
    std::fprintf(f, "unsigned char const %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(f, "%s%u%s", i % 24 == 0 ? "\n    " : "", unsigned(bytes[i]), i + 1 < bytes.size() ? "," : "");
    std::fprintf(f, "\n};\n\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    // Accent: bright (2 kHz with its octave and a touch of 5.3 kHz), gone after about 15 ms.
    std::vector<unsigned char> const primary =
        wavImage(makeClick({{2000.0, 1.0}, {4000.0, 0.35}, {5300.0, 0.15}}, 0.4, 3.0, 0.92));
    // Beat: lower (1.2 kHz with its octave), with a body that lasts through the second 10 ms.
    std::vector<unsigned char> const secondary = wavImage(makeClick({{1200.0, 1.0}, {2400.0, 0.3}}, 0.4, 8.0, 0.89));

    std::string const path = argv[1];
    std::string const temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr)
    {
        std::perror(temporary.c_str());
        return 1;
    }
    std::fprintf(f, "// Generated by tools/click_sounds: the metronome's click sounds. Do not edit.\n\n");
    std::fprintf(f, "#include \"models/utilities/MetronomeAudioData.h\"\n\n");
    std::fprintf(f, "namespace Tavrel\n{\nnamespace MetronomeAudioData\n{\n\n");
    writeArray(f, "metronomeprimary_wav", primary);
    writeArray(f, "metronomesecondary_wav", secondary);
    std::fprintf(f, "} // namespace MetronomeAudioData\n} // namespace Tavrel\n");
    bool const ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::perror(path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
