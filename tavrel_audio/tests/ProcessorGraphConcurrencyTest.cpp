// The processor graph changed on one thread while the audio thread runs blocks through it.

#include "tavrel_audio/processors/ProcessorGraph.h"

#include "GraphTestProcessors.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using GraphTestProcessors::AffineProcessor;
using GraphTestProcessors::Mode;
using GraphTestProcessors::Routing;
using Graph = Tavrel::ProgrammableSpecializedAudioProcessorGraph<double>;
using Probe = AffineProcessor<double>;

/** Invariants: input first, output last, indices ascending, previous links mirror next links. */
void expectWellFormed(Graph const& graph)
{
    Graph::Node* n = graph.getInputNode();
    EXPECT_EQ(Graph::Node::Type::Input, n->getType());
    EXPECT_EQ(INT_MIN, n->getVirtualIndex());
    while (n->getNextNode() != nullptr)
    {
        Graph::Node* const following = n->getNextNode();
        EXPECT_LT(n->getVirtualIndex(), following->getVirtualIndex());
        EXPECT_EQ(n, following->getPreviousNode());
        n = following;
    }
    EXPECT_EQ(Graph::Node::Type::Output, n->getType());
    EXPECT_EQ(INT_MAX, n->getVirtualIndex());
}

/** Holds the audio thread inside its block until released. */
class BlockingProbe : public Probe
{
public:
    BlockingProbe() : Probe("Blocking", 1.0, 0.0, 2, 2) {}
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};

protected:
    void onProcessMono(double* input, double* output, int n) override
    {
        entered.store(true, std::memory_order_release);
        while (!release.load(std::memory_order_acquire))
            std::this_thread::yield();
        Probe::onProcessMono(input, output, n);
    }
};

TEST(ProcessorGraph, ANodeInUseOutlivesSixteenRemovals)
{
    Graph graph(2, 2, 44100.0f);
    BlockingProbe blocking;
    graph.insertProcessor(0, &blocking);
    Graph::Node* const inUse = graph.getInputNode()->getNextNode();
    double in[4] = {1, 2, 3, 4}, out[4] = {};
    std::thread audio([&] { graph.processMono(in, out, 4); });
    while (!blocking.entered.load(std::memory_order_acquire))
        std::this_thread::yield();

    // The block is inside the node while it and 16 more are removed: the node stays.
    EXPECT_EQ(&blocking, graph.removeProcessor(0));
    std::vector<std::unique_ptr<Probe>> others;
    for (int i = 1; i <= 16; ++i)
    {
        others.push_back(std::make_unique<Probe>("P", 1.0, 0.0, 2, 2));
        graph.insertProcessor(i, others.back().get());
        graph.removeProcessor(i);
    }
    EXPECT_EQ(17, graph.getNumRemovedNodes());
    EXPECT_EQ(inUse, graph.getRemovedNode(16));

    blocking.release.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(4.0, out[3]) << "the processor ran; the block ended in the detached node";

    // Once the block has ended the next removal lets the old node go.
    Probe last("Last", 1.0, 0.0, 2, 2);
    graph.insertProcessor(20, &last);
    graph.removeProcessor(20);
    EXPECT_EQ(16, graph.getNumRemovedNodes());
    for (int i = 0; i < graph.getNumRemovedNodes(); ++i)
        EXPECT_NE(inUse, graph.getRemovedNode(i));
}

// The owner inserts, replaces and removes processors while another thread runs blocks through the
// chain. Run under ThreadSanitizer in CI: the links and processor pointers must be the only shared
// state, and every block must end (in the output node or in the detached node).
TEST(ProcessorGraph, StructuralChangesWhileTheAudioThreadRuns)
{
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 6; ++i)
        probes.push_back(std::make_unique<Probe>("P", 1.0, 0.0, 2, 2));
    Graph graph(2, 2, 44100.0f);
    graph.setBlockSize(32);
    // The audio thread never changes the processors; the owner only changes the chain.
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<double> l(32, 1.0), r(32, 1.0);
        while (!stop.load(std::memory_order_acquire))
        {
            graph.processStereo(l.data(), r.data(), l.data(), r.data(), 32);
            for (double v : l)
                if (v != 1.0)
                    ADD_FAILURE() << "identity chain changed the signal";
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int round = 0; round < 3000; ++round)
    {
        int const slot = round % 6;
        Probe* const p = probes[static_cast<std::size_t>((round * 7 + round / 6) % 6)].get();
        // A processor sits in one place at a time.
        bool inUse = false;
        for (int s = 0; s < 6; ++s)
            inUse = inUse || graph.getProcessorAt(s) == p;
        if (graph.getProcessorAt(slot) == nullptr)
        {
            if (!inUse)
                graph.insertProcessor(slot, p); // a new node
        }
        else if (!inUse && round % 3 == 0)
            graph.insertProcessor(slot, p); // replacement in place
        else
            graph.removeProcessor(slot);
    }
    while (blocks.load(std::memory_order_relaxed) < 100)
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
    expectWellFormed(graph);
}

} // namespace
