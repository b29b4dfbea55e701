// Under test: SarvikCabinetManager and SarvikCabinet.
// The generated stand-in cabinets load through the manager under the names the factory program uses,
// and every grid position sounds like a guitar cabinet: a low resonance near 100 Hz and almost no
// energy above 8 kHz.

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/core/tests/CabinetTestArchives.h"
#include "models/cabinet/Ombrel4.h"
#include "tools/cabinet_generator/CabinetSynthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>

using namespace CabinetTest;

namespace
{

/** Power spectrum of the IR zero-padded to `size` (a power of two), bins 0 … size / 2. */
std::vector<double> powerSpectrum(float const* ir, int length, int size)
{
    // The array starts at zero, which supplies the padding when the IR is shorter than size. A
    // longer IR is cut off at size.
    std::vector<std::complex<double>> x(static_cast<std::size_t>(size));
    for (int i = 0; i < length && i < size; ++i)
        x[static_cast<std::size_t>(i)] = ir[i];
    // Puts the input into bit-reversed order, as the in-place transform below needs. j is a
    // counter incremented from its top bit: for size 8 it runs 4, 2, 6, 1 while i runs 1, 2, 3, 4.
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when i is below j exchanges each pair once; a second swap would undo the
        // first. For size 8 the pairs are 1 with 4 and 3 with 6.
        if (i < j)
            std::swap(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(j)]);
    }
    // Each pass joins neighbouring transforms of half the length into one of length len. A size of
    // 8192 takes 13 passes, and a size that is no power of two would not work out.
    for (int len = 2; len <= size; len <<= 1)
    {
        std::complex<double> const step = std::polar(1.0, -2 * CabinetSynthesis::pi / len);
        for (int i = 0; i < size; i += len)
        {
            std::complex<double> wk = 1;
            for (int k = 0; k < len / 2; ++k, wk *= step)
            {
                // Both values are copied before either slot is overwritten, since the sum and the
                // difference each need the two old values.
                auto const a = x[static_cast<std::size_t>(i + k)];
                auto const b = x[static_cast<std::size_t>(i + k + len / 2)] * wk;
                x[static_cast<std::size_t>(i + k)] = a + b;
                x[static_cast<std::size_t>(i + k + len / 2)] = a - b;
            }
        }
    }
    // The input is real, so the upper half of the spectrum mirrors the lower and size / 2 + 1 bins
    // hold everything: 4097 for 8192.
    std::vector<double> power(static_cast<std::size_t>(size / 2 + 1));
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(x[k]);
    return power;
}

// Reads the single nearest bin: with bins 5.86 Hz apart, 100 Hz falls at 17.07 and gives bin 17.
// The frequency must not exceed half the sample rate, or the index leaves the array. The tiny
// addend turns an empty bin into -300 dB instead of minus infinity.
double levelDb(std::vector<double> const& power, double frequency, double binHz)
{
    return 10 * std::log10(power[static_cast<std::size_t>(std::lround(frequency / binHz))] + 1e-30);
}

} // namespace

TEST(CabinetStandIn, FactoryCabinetsLoadAndSoundLikeACabinet)
{
    TemporaryFolder folder;
    // The archives are named after the designs because the manager takes its cabinet names from
    // the file names, and the lookup below goes by those names.
    for (CabinetSynthesis::Design const& design : CabinetSynthesis::factoryDesigns())
        ASSERT_TRUE(folder.writeArchive(design.name + ".vqc", CabinetSynthesis::archiveEntries(design)));
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));

    for (char const* name : {"4X12 LUMO 69V G12M - DYN 57", "4X12 LUMO 69V G12M - RIB 122"})
    {
        int const index = manager.getCabinetIndex(Tavrel::String(name));
        ASSERT_GE(index, 0) << name;
        Tavrel::Result const loaded = manager.loadCabinet(index);
        ASSERT_TRUE(loaded.success) << name << ": " << loaded.message.toStdString();
        SarvikCabinet const& cabinet = *manager.getCabinet(index);
        // The product is 128 cells, and the loop below judges each of them separately.
        ASSERT_EQ(cabinet.grid->cellCount(), 4 * 2 * 4 * 4);
        EXPECT_TRUE(cabinet.grid->isComplete());
        EXPECT_TRUE(cabinet.grid->distanceDelayEnabled);
        // The cone resonance of the electrical load lies near 100 Hz as well.
        double const electrical = 1 / (2 * CabinetSynthesis::pi * std::sqrt(cabinet.load.L2 * cabinet.load.C1));
        // The resonance of an inductor and a capacitor is 1 / (2π√(LC)), and it has to land
        // between 90 and 110 Hz.
        EXPECT_NEAR(electrical, 100.0, 10.0);

        // Has to be a power of two for powerSpectrum. It also sets the bin spacing, which must be
        // fine enough to place a peak between 80 and 130 Hz.
        int const size = 8192;
        double const binHz = cabinet.grid->irSampleRate / size;
        for (int cell = 0; cell < cabinet.grid->cellCount(); ++cell)
        {
            int length = 0;
            float const* ir = cabinet.grid->getIR(cell, length);
            ASSERT_NE(ir, nullptr);
            std::vector<double> const power = powerSpectrum(ir, length, size);
            double total = 0, above8k = 0;
            // Starts at bin 1 so that a constant offset in the IR does not swell the total and
            // hide treble.
            for (std::size_t k = 1; k < power.size(); ++k)
            {
                total += power[k];
                if (static_cast<double>(k) * binHz > 8000)
                    above8k += power[k];
            }
            // 0.005 of the power corresponds to about 23 dB below the total.
            EXPECT_LT(above8k / total, 0.005) << name << " cell " << cell;

            // The low resonance: a maximum between 80 and 130 Hz well above the bass below it and
            // above the low mids just over it.
            double best = -1e9, bestHz = 0;
            // Advances one bin width at a time, so no bin in the range is passed over. On equal
            // levels the lower frequency stays.
            for (double f = 80; f <= 130; f += binHz)
                if (levelDb(power, f, binHz) > best)
                {
                    best = levelDb(power, f, binHz);
                    bestHz = f;
                }
            // A level that merely falls from 80 Hz upwards has its maximum at the first step and
            // fails here, so a real peak is required.
            EXPECT_GT(bestHz, 82.0) << name << " cell " << cell;
            EXPECT_LT(bestHz, 128.0) << name << " cell " << cell;
            // 6 dB is about four times the power at 50 Hz.
            EXPECT_GT(best, levelDb(power, 50, binHz) + 6) << name << " cell " << cell;
            EXPECT_GT(best, levelDb(power, 200, binHz)) << name << " cell " << cell;
            // A speaker's treble falls steeply: 10 kHz lies far below the resonance.
            EXPECT_LT(levelDb(power, 10000, binHz), best - 35) << name << " cell " << cell;
        }
    }
}

TEST(CabinetStandIn, GenerationIsDeterministic)
{
    TemporaryFolder folder;
    CabinetSynthesis::Design const design = CabinetSynthesis::factoryDesigns()[0];
    ASSERT_TRUE(folder.writeArchive("one.vqc", CabinetSynthesis::archiveEntries(design)));
    // The entries are synthesised a second time instead of being reused, so the comparison covers
    // the synthesis as well as the writing of the archive.
    ASSERT_TRUE(folder.writeArchive("two.vqc", CabinetSynthesis::archiveEntries(design)));
    std::string const one = CabinetArchiveWriter::readFile(folder.file("one.vqc"));
    // Two empty results would compare equal and prove nothing, so the content is checked first.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, CabinetArchiveWriter::readFile(folder.file("two.vqc")));
}

TEST(CabinetStandIn, NoisePlayedThroughThePositionalCabinetComesOutDarkWithItsLowResonance)
{
    TemporaryFolder folder;
    CabinetSynthesis::Design const design = CabinetSynthesis::factoryDesigns()[0];
    ASSERT_TRUE(folder.writeArchive(design.name + ".vqc", CabinetSynthesis::archiveEntries(design)));
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    SarvikCabinet const* cabinet = manager.getCabinet(0);
    ASSERT_NE(cabinet, manager.getTransparentCabinet());

    for (float rate : {44100.0f, 48000.0f})
    {
        constexpr int block = 512;
        // The processor gets a raw pointer to a grid that the cabinet owns. The manager is
        // declared outside the loop and so outlives each processor.
        Tavrel::Ombrel4 processor(cabinet->grid.get(), rate);
        processor.setBlockSize(block);
        processor.getCore(0).getRadial().rebuildNow();
        processor.getCore(1).getRadial().rebuildNow();

        // White noise in; the power spectrum of the output averaged over 4096-sample segments.
        CabinetSynthesis::Lcg noise{12345u};
        int const size = 4096, segments = 24;
        std::vector<float> in(block), left(block), right(block), output;
        // Two segments more than are measured: 26 times 4096 samples, which is 208 blocks of 512.
        while (static_cast<int>(output.size()) < (segments + 2) * size)
        {
            for (float& x : in)
                x = static_cast<float>(0.5 * noise.next());
            processor.processMonoToStereo(in.data(), left.data(), right.data(), block);
            // Only the left channel is kept; the right one is processed but not measured.
            output.insert(output.end(), left.begin(), left.end());
        }
        std::vector<double> power(static_cast<std::size_t>(size / 2 + 1), 0.0);
        for (int s = 0; s < segments; ++s)
        {
            // The offset of 2 skips the first 8192 samples, about 171 ms at 48 kHz, so the onset
            // of the sound does not enter the average.
            std::vector<float> segment(output.begin() + (s + 2) * size, output.begin() + (s + 3) * size);
            // The weight is 0 at the segment's start and 1 at its middle. Without this taper the
            // cut edges would spread the strong bass across the spectrum and lift the weak treble.
            for (int i = 0; i < size; ++i) // Hann window
                segment[static_cast<std::size_t>(i)] *=
                    static_cast<float>(0.5 - 0.5 * std::cos(2 * CabinetSynthesis::pi * i / size));
            std::vector<double> const p = powerSpectrum(segment.data(), size, size);
            // The sums are not divided by the number of segments. The checks use only ratios and
            // dB differences, in which that factor cancels out.
            for (std::size_t k = 0; k < power.size(); ++k)
                power[k] += p[k];
        }
        double const binHz = rate / size;
        double total = 0, above8k = 0;
        for (std::size_t k = 1; k < power.size(); ++k)
        {
            total += power[k];
            if (static_cast<double>(k) * binHz > 8000)
                above8k += power[k];
        }
        // Silent output would make the ratio below 0 / 0, so this has to stop the test first.
        ASSERT_GT(total, 0.0);
        EXPECT_LT(above8k / total, 0.01) << rate;

        // Power density in bands a quarter of an octave wide: the resonance stands out from the bass
        // below it, and the treble lies far below.
        auto band = [&](double centre) {
            double sum = 0;
            int bins = 0;
            for (std::size_t k = 1; k < power.size(); ++k)
            {
                double const f = static_cast<double>(k) * binHz;
                // At 48 kHz the bins lie 11.7 Hz apart: the band at 50 Hz runs from 45.9 to 54.5
                // Hz and holds one bin, the one at 100 Hz holds two.
                if (f > centre / 1.09 && f < centre * 1.09)
                {
                    sum += power[k];
                    ++bins;
                }
            }
            // Dividing by the number of bins makes narrow bass bands comparable with wide treble
            // bands. A band without bins divides by 1 and reads -300 dB.
            return 10 * std::log10(sum / std::max(bins, 1) + 1e-30);
        };
        EXPECT_GT(band(100), band(50) + 6) << rate;
        EXPECT_GT(band(100), band(10000) + 30) << rate;
        // Printed for tuning by eye and not checked. The dB values have no absolute reference, so
        // only their differences mean something.
        std::printf("%.0f Hz: above 8 kHz %.3f%% of the power; dB at 50, 100, 200, 1k, 3k, 8k, 10k Hz: %.1f %.1f %.1f "
                    "%.1f %.1f %.1f %.1f\n",
                    rate, 100 * above8k / total, band(50), band(100), band(200), band(1000), band(3000), band(8000),
                    band(10000));
    }
}
