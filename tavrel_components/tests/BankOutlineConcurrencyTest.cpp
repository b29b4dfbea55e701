// Under test: ProgramBank's reading of presets in outline from several threads.
// Threads that ask for the same outlined presets at once, and threads that copy the bank while
// others read it, each get every preset whole: the first reading of a preset happens once.

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Tavrel::ApplicationDescriptor;
using Tavrel::JSONSerializer;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::String;
using Tavrel::Variant;

namespace
{
// Loads a bank whose presets are still in outline, then lets four threads read presets and two
// threads copy the bank at the same moment. The textOf helpers turn programs and banks into JSON
// text, and that text is what gets compared. The bank built at the start is the reference: its
// text is the input of the load and the expected result of the copies. The threads only collect
// texts, and the checks run after all of them have been joined.
std::string textOf(Program const& program)
{
    Variant v(Variant::Type::Object);
    program.toJSON(v);
    return JSONSerializer::serialize(v).toStdString();
}

std::string textOf(ProgramBank const& bank)
{
    Variant v(Variant::Type::Object);
    bank.toJSON(v);
    return JSONSerializer::serialize(v).toStdString();
}
} // namespace

TEST(BankOutlineConcurrency, PresetsAskedForFromSeveralThreadsAreReadOnceAndWhole)
{
    ApplicationDescriptor descriptor;
    descriptor.setName("Test Rig");
    descriptor.setInternalName("TestRig");
    descriptor.setVersion(1200);
    descriptor.setNumParameters(32);
    Program prototype("Default", 32, "TestRig", String::null);
    for (int i = 0; i < 32; ++i)
        prototype.registerParameter(i, String("Knob ") + i, 0.25f, Tavrel::Range<float>());

    constexpr int presets = 64;
    ProgramBank original("Shared", prototype, &descriptor);
    for (int i = 0; i < presets; ++i)
    {
        Program p = Program::buildFromPrototype(String("Preset ") + i, prototype);
        // Values depend on preset and knob, so a preset read in part or under a wrong index gives
        // another text: preset 1, knob 2 holds (17 + 10) / 100 = 0.27.
        for (int k = 0; k < 32; ++k)
            p.setParameterValue(k, static_cast<float>(((i * 17 + k * 5) % 100) / 100.0));
        original.addProgram(p, false);
    }
    std::string const stored = textOf(original);

    ProgramBank bank("Default", prototype, &descriptor);
    ASSERT_TRUE(bank.fromJSONText(std::make_shared<std::string const>(stored), nullptr).success);
    // Nothing has been read in full yet, so the first readings are left to the threads below.
    ASSERT_EQ(bank.getNumOutlinedPrograms(), bank.size());
    ProgramBank const& shared = bank;

    constexpr int readers = 4;
    // A start gate: each thread counts itself in and spins until all six have arrived, which makes
    // the first readings overlap. The sum readers + 2 must match the number of threads started, or
    // they would wait for ever.
    std::atomic<int> ready{0};
    // Sized before the threads start. Each thread writes only to its own element, so the results
    // need no lock.
    std::vector<std::vector<std::string>> seen(readers);
    std::vector<std::string> copies(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < readers + 2)
                std::this_thread::yield();
            // Every reader walks the presets in its own order.
            for (int n = 0; n < shared.size(); ++n)
            {
                // Reader t starts at preset t and advances by 2t + 1: reader 1 takes 1, 4, 7.
                // Reader 0 goes through every index in order, so no preset can stay in outline.
                int const i = (n * (2 * t + 1) + t) % shared.size();
                seen[static_cast<std::size_t>(t)].push_back(textOf(shared.getProgram(i)));
            }
        });
    for (int c = 0; c < 2; ++c)
        threads.emplace_back([&, c] {
            ready.fetch_add(1);
            while (ready.load() < readers + 2)
                std::this_thread::yield();
            ProgramBank const copy(shared);
            copies[static_cast<std::size_t>(c)] = textOf(copy);
        });
    for (auto& thread : threads)
        thread.join();

    // Read only after the joins, when no thread can still be changing the count.
    EXPECT_EQ(bank.getNumOutlinedPrograms(), 0);
    for (int t = 0; t < readers; ++t)
    {
        ASSERT_EQ(seen[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(shared.size()));
        for (int n = 0; n < shared.size(); ++n)
        {
            // The same formula as in the reader, needed to know which preset the nth text belongs
            // to; the two must change together.
            int const i = (n * (2 * t + 1) + t) % shared.size();
            EXPECT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)], textOf(original.getProgram(i)))
                << "reader " << t << ", preset " << i;
        }
    }
    EXPECT_EQ(copies[0], stored);
    EXPECT_EQ(copies[1], stored);
    // Reading the presets in full must not alter what the bank writes back.
    EXPECT_EQ(textOf(bank), stored);
}
