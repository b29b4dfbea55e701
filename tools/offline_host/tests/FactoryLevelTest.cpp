// Under test: Host.
// The factory program as a host hears it: the built bundle, its stand-in cabinets installed in a
// private data home, rendering the built-in DI phrase and a plucked low E at the DI's level, and
// steady sines, whose output must stay mostly harmonic.

#include "../DiPhrase.h"
#include "../OfflineHost.h"
#include "models/tests/AmplifierTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

const juce::File bundle{juce::String(VELMORA_VST3_BUNDLE)};

double rmsOf(const std::vector<float>& x, size_t from = 0)
{
    double energy = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        energy += double(x[i]) * x[i];
    return std::sqrt(energy / double(x.size() - from));
}

} // namespace

TEST(FactoryLevel, TheFactoryRigPlaysWithinThreeDecibelsOfTheDI)
{
    struct Case
    {
        const char* name;
        offline_host::AudioClip input;
    };
    const double rate = 48000.0;
    const Case cases[] = {
        {"the DI phrase", offline_host::makeDiPhrase(rate)},
        {"a plucked E2", offline_host::makePluckedNote(rate, 40, 3.0)},
    };
    for (const auto& c : cases)
    {
        offline_host::Host host;
        ASSERT_EQ(host.load(bundle, rate, 256), juce::String());
        host.prepare(rate, 256);
        const auto output = host.render(c.input, offline_host::fixedBlocks(256));
        ASSERT_EQ(output.numChannels(), 2);
        const double in = rmsOf(c.input.data[0]);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double db = 20.0 * std::log10(rmsOf(output.data[size_t(ch)]) / in);
            std::printf("%s, channel %d: %+.2f dB against the DI\n", c.name, ch, db);
            EXPECT_NEAR(db, 0.0, 3.0) << c.name << ", channel " << ch;
        }
    }
}

TEST(FactoryLevel, TheFactoryRigKeepsASteadySineHarmonic)
{
    // A -12 dBFS sine through the default program, as a 48 kHz host plays it in 128-sample
    // blocks: the share of the output's power away from the sine's harmonics (Blackman-Harris
    // window over the last 65536 samples, +-10 bins around each harmonic, 20 Hz to 24 kHz).
    // The default program measures -57 / -55 / -44.6 dB (left) and -53.5 / -52.3 / -42.6 dB
    // (right) on 700 / 1318.5 / 1400 Hz; a solver settling on a false solution of the plate law
    // made -35 dB and worse. What is left at 1400 Hz is the Crunch cascade's discretisation error
    // at the third triode's edge (it falls by 13 dB with every doubling of the amplifier's rate).
    const double rate = 48000.0;
    const size_t length = 65536;
    for (const double frequency : {700.0, 1318.5, 1400.0})
    {
        offline_host::AudioClip input;
        input.sampleRate = rate;
        input.data.assign(2, std::vector<float>(size_t(4.0 * rate)));
        for (size_t i = 0; i < input.data[0].size(); ++i)
            input.data[0][i] = input.data[1][i] =
                float(std::pow(10.0, -12.0 / 20.0) * std::sin(2.0 * M_PI * frequency * double(i) / rate));

        offline_host::Host host;
        ASSERT_EQ(host.load(bundle, rate, 128), juce::String());
        host.prepare(rate, 128);
        const auto output = host.render(input, offline_host::fixedBlocks(128));
        ASSERT_EQ(output.numChannels(), 2);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& y = output.data[size_t(ch)];
            ASSERT_GE(y.size(), length);
            const std::vector<double> x(y.end() - std::ptrdiff_t(length), y.end());
            const double db = AmplifierTestSignals::nonHarmonicDb(x, 0, length, rate, frequency);
            std::printf("%.1f Hz, channel %d: %.1f dB away from the harmonics\n", frequency, ch, db);
            EXPECT_LT(db, -40.0) << frequency << " Hz, channel " << ch;
        }
    }
}

int main(int argc, char** argv)
{
    // A private data home holding the generated cabinets where the plug-in looks for them.
    char pattern[] = "/tmp/offline-host-level-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        return 1;
    setenv("XDG_DATA_HOME", made, 1);
    setenv("XDG_DATA_DIRS", (std::string(made) + "/nowhere").c_str(), 1);
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File cabinets = juce::File(made).getChildFile("Velmora/Brevanti Lumo OD/Resources/Cabinet");
    cabinets.createDirectory();
    for (const auto& archive :
         juce::File(OFFLINE_HOST_CABINET_ARCHIVE_DIR).findChildFiles(juce::File::findFiles, false, "*.vqc"))
        archive.copyFileTo(cabinets.getChildFile(archive.getFileName()));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::File(made).deleteRecursively();
    return result;
}
