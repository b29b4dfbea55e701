// Under test: SarvikChainBindings.

#include "Source/core/SarvikAudioApplicationDefinitions.h"
#include "Source/core/SarvikAudioProcessor.h"
#include "Source/core/SarvikChainBindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Definitions = SarvikAudioApplicationDefinitions;

// Rebuilds the expected pairs from the numbering rules, then checks each pair in both directions.
TEST(ChainBindings, EveryChainParameterButTheResonancesHasOneHostParameterByName)
{
    // The host parameter's name and the chain parameter it drives.
    std::vector<std::pair<std::string, int>> table = {
        {"Stomps Status", 0}, {"Amplifier Status", 1},      {"Cabinet Status", 2}, {"Effects Status", 3},
        {"Cabs Balance", 44}, {"Cabs Processing Mode", 45}, {"GEQ Status", 52},    {"GEQ Level", 62},
    };
    for (int cab = 1; cab <= 2; ++cab)
    {
        std::string const c = "Cab" + std::to_string(cab) + " ";
        // Each cabinet has a block of 20 chain parameters, 4 to 23 and 24 to 43: base + 0 to 10
        // are the controls below, base + 11 to 19 the peak frequencies, gains and bandwidths.
        int const base = cab == 1 ? 4 : 24;
        // The null holds the place of base + 4, chain parameters 8 and 28, which have no host
        // parameter.
        char const* const names[] = {
            "Mic X Position", "Mic Y Position", "Mic Z Position", "Mic Angle", nullptr, "Room", "HPF", "LPF",
            "Phase",          "Level",          "Panning"};
        for (int i = 0; i < 11; ++i)
            if (names[i] != nullptr)
                table.emplace_back(c + names[i], base + i);
        for (int k = 1; k <= 3; ++k)
        {
            table.emplace_back(c + "Peak Freq " + std::to_string(k), base + 10 + k);
            table.emplace_back(c + "Peak Gain " + std::to_string(k), base + 13 + k);
            table.emplace_back(c + "Peak BW " + std::to_string(k), base + 16 + k);
            // The peak statuses lie outside the blocks, at 46 to 48 for cabinet 1 and 49 to 51 for
            // cabinet 2.
            table.emplace_back(c + "Peak Status " + std::to_string(k), (cab == 1 ? 45 : 48) + k);
        }
    }
    for (int k = 1; k <= 9; ++k)
        table.emplace_back("GEQ Gain " + std::to_string(k), 52 + k);
    // 8 single entries, 2 × (10 + 12) for the cabinets and 9 gains make 61, so a binding added or
    // dropped on one side only fails here.
    ASSERT_EQ(static_cast<int>(table.size()), SarvikChainBindings::count);

    Tavrel::ParameterBinder binder;
    SarvikChainBindings::addTo(binder);
    EXPECT_EQ(binder.size(), SarvikChainBindings::count);
    for (auto const& [name, chain] : table)
    {
        SCOPED_TRACE(name);
        // Stops before an index that was never bound is used for the lookups below.
        ASSERT_TRUE(binder.hasReverseBinding(chain));
        int const host = binder.getReverseBinding(chain);
        EXPECT_EQ(Definitions::Parameter::getName(host), name);
        EXPECT_EQ(binder.getForwardBinding(host), chain);
    }
    EXPECT_FALSE(binder.hasReverseBinding(8));
    EXPECT_FALSE(binder.hasReverseBinding(28));
    // These two host parameters must stay unbound in the chain's binder.
    EXPECT_FALSE(binder.hasForwardBinding(Definitions::Parameter::NoiseGateThreshold));
    EXPECT_FALSE(binder.hasForwardBinding(Definitions::Parameter::OutputLevel));
    for (int i = 0; i < SarvikChainBindings::count; ++i)
        EXPECT_LT(SarvikChainBindings::get(i).chain, SarvikAudioProcessor::numParameters);
}
