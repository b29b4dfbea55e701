// Under test: SarvikAudioProcessor.
// The main chain takes its cabinets from the cabinet manager: a model named by "Cab1Model" that
// the catalogue holds gives that archive's speaker load; a name it lacks gives the transparent one.

#include "Source/core/SarvikAudioProcessor.h"
#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/core/tests/CabinetTestArchives.h"

#include <gtest/gtest.h>

namespace
{
bool sameLoad(Tavrel::SpeakerReactiveLoad const& a, Tavrel::SpeakerReactiveLoad const& b)
{
    return a.R0 == b.R0 && a.R1 == b.R1 && a.R3 == b.R3 && a.RX == b.RX && a.C1 == b.C1 && a.L3 == b.L3;
}
} // namespace

TEST(ChainCabinets, ACatalogueCabinetGivesItsLoadAndAnUnknownOneTheTransparentCabinet)
{
    CabinetTest::TemporaryFolder folder;
    ASSERT_TRUE(folder.writeArchive("Alpha - DYN.vqc", CabinetTest::completeEntries()));
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath().c_str())), Tavrel::String("vqc"));
    ASSERT_TRUE(manager.containsCabinet("Alpha - DYN"));

    SarvikAudioProcessor chain(manager, 44100.0f);
    chain.setSampleRate(48000.0f);
    chain.setBlockSize(128);
    ASSERT_TRUE(
        chain.setMetadataValue(SarvikAudioProcessor::Metadata::Cab1Model, Tavrel::Variant("Alpha - DYN")).wasOk());
    Tavrel::SpeakerReactiveLoad const load = chain.getCabinetSpeakerLoad(0);
    EXPECT_EQ(load.R0, 1.0);
    EXPECT_EQ(load.RX, 7.5);
    EXPECT_EQ(load.L3, 11.0);

    chain.setMetadataValue(SarvikAudioProcessor::Metadata::Cab1Model, Tavrel::Variant("Not there"));
    EXPECT_TRUE(sameLoad(chain.getCabinetSpeakerLoad(0), manager.getTransparentLoad()));
}
