// Under test: MidiLearnHandler.
// The learn handler's binding sets read on one thread while another changes them.

#include "MidiBindingTestSupport.h"

#include <atomic>
#include <thread>

using namespace Tavrel;
using namespace MidiTest;

// One thread keeps checking CC 7 while the other swaps its bindings 2000 times. The sets differ in
// both size and range, so a mixture of old and new can be recognised.
TEST(MidiLearnConcurrent, ReaderSeesWholeSetsWhileAWriterChangesThem)
{
    TempFolder temp;
    MidiLearnHandler handler(makePrototype(), temp.child("GlobalMidiBindings.vqmb"),
                             MidiLearnHandler::presetBindingsMetadataKey);
    // Each import puts either bindings {0, 1, 2} or {1} on CC 7; a reader must see one or the other.
    Variant const three = parse(R"({ "CC" : [ { "7" : "Output Level", "Min" : 0, "Max" : 1 },
        { "7" : "Gain", "Min" : 0, "Max" : 1 }, { "7" : "Delay Time", "Min" : 0, "Max" : 1 } ] })");
    Variant const one = parse(R"({ "CC" : [ { "7" : "Gain", "Min" : 0.5, "Max" : 0.5 } ] })");
    // Imported before the reader starts, so CC 7 is bound from its first pass on and an unbound CC
    // 7 counts as an error.
    ASSERT_TRUE(handler.importBindingsFromJSON(one, true).wasOk());

    std::atomic<bool> done{false};
    std::atomic<int> wrongSets{0};
    std::thread reader([&] {
        while (!done.load())
        {
            // One view spans the whole pass: the lookup, the reference to the set and the reads
            // from it must all belong to the same state.
            MidiLearnHandler::ReadAccess const view(handler);
            if (!view->hasCCBinding(7))
            {
                ++wrongSets;
                continue;
            }
            Set<MidiBinding> const& set = view->getCCBindings(7);
            // Three bindings go with a minimum of 0 and a single one with 0.5; three bindings with
            // 0.5 at index 1 would be a torn set.
            bool const whole = (set.size() == 3 && set[1].min == 0.0f) || (set.size() == 1 && set[0].min == 0.5f);
            if (!whole)
                ++wrongSets;
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE(handler.importBindingsFromJSON(i % 2 == 0 ? three : one, true).wasOk());
        // Twenty times in the run, a global learn goes through the post and apply steps as well,
        // so the reader also meets that kind of change.
        if (i % 100 == 0)
        {
            handler.startLearningLoop(binding(MidiBinding::Type::Global, 2), nullptr);
            handler.postLearntMessage(cc(64), true);
            handler.applyPendingLearning();
        }
    }
    done.store(true);
    reader.join();
    // Read after the join, so the count is final.
    EXPECT_EQ(wrongSets.load(), 0);
    EXPECT_TRUE(handler.hasCCBinding(64));
}
