// Under test: Host.
// The factory program's level as a host hears it: the built bundle, its stand-in cabinets installed
// in a private data home, rendering the built-in DI phrase and a plucked low E at the DI's level.

#include "../DiPhrase.h"
#include "../OfflineHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

const juce::File bundle { juce::String(VELMORA_VST3_BUNDLE) };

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
        { "the DI phrase", offline_host::makeDiPhrase(rate) },
        { "a plucked E2", offline_host::makePluckedNote(rate, 40, 3.0) },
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
    for (const auto& archive : juce::File(OFFLINE_HOST_CABINET_ARCHIVE_DIR).findChildFiles(juce::File::findFiles, false, "*.vqc"))
        archive.copyFileTo(cabinets.getChildFile(archive.getFileName()));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    juce::File(made).deleteRecursively();
    return result;
}
