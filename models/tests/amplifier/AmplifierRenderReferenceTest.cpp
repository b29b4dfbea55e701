// Under test: BrevantiLumoOverdrive.
// A 10 s plucked DI through both channels (Crunch left, Lead right), 4x oversampled as the rig runs
// the amplifier, against a stored render: every 441st output sample of each channel, kept from the
// solver as it was before its elimination and schedule were reworked for speed. The solver may
// change results at rounding level only: the difference stays below -100 dB relative RMS.
//
// The render runs on the build of the solver this processor takes by default (both builds give
// the same results; the channel-core tests check that). The sanitizer builds render the first
// 2.4 s (every note of the phrase once) against the stored render's samples of that span. With
// TAVREL_WRITE_AMPLIFIER_REFERENCE=<path> the test writes a new fixture there instead (always of
// the whole render).

#include "models/tests/amplifier/AmplifierRenderReference.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_core/tests/TestLength.h"
#include "tavrel_dsp/oversampling/PolyphaseIIROversampler.h"

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

using Amp = Tavrel::BrevantiLumoOverdrive;
using Oversampler = Tavrel::PolyphaseIIROversampler<double>;

constexpr double hostRate = 44100.0;
constexpr int factor = 4;
constexpr int hostBlock = 512;

struct Render
{
    std::vector<double> crunch, lead;
};

constexpr double renderSeconds = 10.0;

/** The first `seconds` of the render (the input is the 10 s phrase cut there). */
Render render(double seconds)
{
#if defined(__SSE__)
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u); // as the host bridge runs every block
#endif
    auto make = [](float channel) {
        auto amp = std::make_unique<Amp>("Amp", static_cast<float>(hostRate));
        amp->setSampleRate(static_cast<float>(hostRate * factor));
        amp->setBlockSize(hostBlock * factor);
        amp->setParameterValue(Amp::Parameters::Channel, channel);
        return amp;
    };
    auto crunch = make(0.0f);
    auto lead = make(1.0f);
    const Tavrel::PolyphaseIIRPrototype<double> prototypes[] = {{0.01, 0.0, 8}, {0.025, 0.0, 4}, {0.05, 0.0, 2}};
    Oversampler oversampler{Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>>(prototypes)};
    oversampler.setOversamplingFactor(factor);
    oversampler.setBlockSize(hostBlock);

    Render r;
    r.crunch = AmplifierTestSignals::pluckedGuitar(hostRate, renderSeconds, 0.3);
    r.crunch.resize(std::min(r.crunch.size(), static_cast<std::size_t>(seconds * hostRate)));
    r.lead = r.crunch;
    for (std::size_t i = 0; i < r.crunch.size(); i += hostBlock)
    {
        const int n = static_cast<int>(std::min<std::size_t>(hostBlock, r.crunch.size() - i));
        oversampler.processStereo(r.crunch.data() + i, r.lead.data() + i, r.crunch.data() + i, r.lead.data() + i, n,
                                  *crunch, *lead);
    }
#if defined(__SSE__)
    _mm_setcsr(savedCsr);
#endif
    return r;
}

bool writeFixture(const char* path, const Render& r)
{
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr)
        return false;
    std::fprintf(
        f,
        "#pragma once\n\n// Written by AmplifierRenderReferenceTest (TAVREL_WRITE_AMPLIFIER_REFERENCE): one sample in\n"
        "// every %d of the 10 s render, Crunch then Lead.\n\nnamespace AmplifierRenderReference\n{\n",
        AmplifierRenderReference::stride);
    std::fprintf(f, "constexpr int stride = %d;\n", AmplifierRenderReference::stride);
    const std::vector<double>* channels[2] = {&r.crunch, &r.lead};
    const char* names[2] = {"crunch", "lead"};
    for (int c = 0; c < 2; ++c)
    {
        std::fprintf(f, "constexpr float %s[] = {\n", names[c]);
        int column = 0;
        for (std::size_t i = 0; i < channels[c]->size(); i += AmplifierRenderReference::stride)
        {
            std::fprintf(f, "%.9g,%s", (*channels[c])[i], ++column % 8 == 0 ? "\n" : " ");
        }
        std::fprintf(f, "};\n");
    }
    std::fprintf(f, "} // namespace AmplifierRenderReference\n");
    return std::fclose(f) == 0;
}

/** RMS of the difference over the RMS of the reference, in dB. */
double relativeDifferenceDb(const std::vector<double>& got, const float* reference, std::size_t count)
{
    double difference = 0.0, power = 0.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const double r = reference[k];
        const double d = got[k * AmplifierRenderReference::stride] - r;
        difference += d * d;
        power += r * r;
    }
    return 10.0 * std::log10(difference / power);
}

TEST(AmplifierRenderReference, BothChannelsStayWithinMinus100dBOfTheStoredRender)
{
    if (const char* path = std::getenv("TAVREL_WRITE_AMPLIFIER_REFERENCE"))
    {
        ASSERT_TRUE(writeFixture(path, render(renderSeconds)));
        GTEST_SKIP() << "fixture written to " << path;
    }
    const Render r = render(TestLength::fullOrShort(renderSeconds, 2.4));
    const std::size_t stored = sizeof(AmplifierRenderReference::crunch) / sizeof(float);
    const auto wholeLength = static_cast<std::size_t>(renderSeconds * hostRate);
    ASSERT_EQ(stored, (wholeLength + AmplifierRenderReference::stride - 1) / AmplifierRenderReference::stride);
    ASSERT_EQ(sizeof(AmplifierRenderReference::lead) / sizeof(float), stored);
    const std::size_t count =
        (r.crunch.size() + AmplifierRenderReference::stride - 1) / AmplifierRenderReference::stride;
    ASSERT_LE(count, stored);
    for (std::size_t i = 0; i < r.crunch.size(); ++i)
        ASSERT_TRUE(std::isfinite(r.crunch[i]) && std::isfinite(r.lead[i])) << i;
    const double crunchDb = relativeDifferenceDb(r.crunch, AmplifierRenderReference::crunch, count);
    const double leadDb = relativeDifferenceDb(r.lead, AmplifierRenderReference::lead, count);
    std::printf("difference from the stored render: Crunch %.1f dB, Lead %.1f dB\n", crunchDb, leadDb);
    EXPECT_LT(crunchDb, -100.0);
    EXPECT_LT(leadDb, -100.0);
}

} // namespace
