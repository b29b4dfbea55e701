/*
 * Runs blocks through a double-precision processor graph on a single thread and compares the
 * samples, call counts and links with values worked out by hand. The graph is a doubly linked
 * chain between an input and an output node, and each processor sits in a node placed by its
 * virtual index. The tests edit the chain, send a block in at the graph, then read what the probes
 * recorded and what their map function predicts. A processor still in the chain when a test ends
 * is declared before its graph, because the graph's nodes touch it while they are destroyed.
 */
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

// Walks the next links from the node after the input, so the output node is included and each list
// ends in INT_MAX. An empty graph would give just {INT_MAX}.
std::vector<int> virtualIndices(Graph const& graph)
{
    std::vector<int> indices;
    for (Graph::Node* n = graph.getInputNode()->getNextNode(); n != nullptr; n = n->getNextNode())
        indices.push_back(n->getVirtualIndex());
    return indices;
}

/** Invariants: input first, output last, indices ascending, previous links mirror next links. */
void expectWellFormed(Graph const& graph)
{
    Graph::Node* n = graph.getInputNode();
    EXPECT_EQ(Graph::Node::Type::Input, n->getType());
    EXPECT_EQ(INT_MIN, n->getVirtualIndex());
    while (n->getNextNode() != nullptr)
    {
        Graph::Node* const following = n->getNextNode();
        // Strictly less, so two nodes sharing one index fail here as well as nodes out of order.
        EXPECT_LT(n->getVirtualIndex(), following->getVirtualIndex());
        EXPECT_EQ(n, following->getPreviousNode());
        n = following;
    }
    EXPECT_EQ(Graph::Node::Type::Output, n->getType());
    EXPECT_EQ(INT_MAX, n->getVirtualIndex());
}

TEST(ProcessorGraph, EmptyGraphCopiesInputToOutput)
{
    Graph graph(2, 2, 44100.0f);
    expectWellFormed(graph);
    EXPECT_EQ(0, graph.getNumProcessors());
    // The two inputs differ in every sample, so swapped or duplicated channels would show up in
    // the stereo check.
    double in[4] = {1, -2, 3, 0.5}, inR[4] = {7, 8, 9, 10}, outL[4] = {}, outR[4] = {};
    graph.processMono(in, outL, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(in[i], outL[i]);
    graph.processStereo(in, inR, outL, outR, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(in[i], outL[i]);
        EXPECT_EQ(inR[i], outR[i]);
    }
    double left[4] = {}, right[4] = {};
    graph.processMonoToStereo(in, left, right, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(in[i], left[i]);
        EXPECT_EQ(in[i], right[i]);
    }
    // In place, mono to stereo into the input buffer itself.
    double buffer[4] = {1, 2, 3, 4}, other[4] = {};
    // The left output is the input buffer, so the right side must still receive the original
    // samples whatever the order of the copies.
    graph.processMonoToStereo(buffer, buffer, other, 4);
    EXPECT_EQ(3.0, buffer[2]);
    EXPECT_EQ(3.0, other[2]);
    EXPECT_EQ(0.0f, graph.getLatency());
}

TEST(ProcessorGraph, InsertionKeepsIndexOrderAndReplacesInPlace)
{
    // The processors outlive the graph: its nodes stop listening to them when it is destroyed.
    Probe a("A", 2.0, 0.0, 2, 2), b("B", 1.0, 1.0, 2, 2), c("C", 3.0, 0.0, 2, 2), d("D", 1.0, -5.0, 2, 2);
    Probe first("First", 1.0, 0.0, 2, 2), last("Last", 1.0, 0.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(5, &a);
    graph.insertProcessor(2, &b);
    graph.insertProcessor(9, &c);
    expectWellFormed(graph);
    EXPECT_EQ((std::vector<int>{2, 5, 9, INT_MAX}), virtualIndices(graph));
    EXPECT_EQ(&b, graph.getProcessorAt(2));
    // Inserting a processor registers one parameter listener on it. The split choice further down
    // depends on that notification.
    EXPECT_EQ(1, a.getNumParameterChangeListeners());

    // Order of the chain: B (x + 1), then A (·2), then C (·3).
    double in[3] = {0.0, 1.0, -2.0}, out[3] = {};
    graph.processMono(in, out, 3);
    // Worked through for the input 1: B gives 2, A gives 4, C gives 12. Insertion order 5, 2, 9
    // would give (1 * 2 + 1) * 3 = 9 instead, so the samples prove that the index decides the
    // order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.map(a.map(b.map(in[i]))), out[i]) << i;

    // Again at 5: D replaces A in that node; the order stays.
    graph.insertProcessor(5, &d);
    expectWellFormed(graph);
    EXPECT_EQ((std::vector<int>{2, 5, 9, INT_MAX}), virtualIndices(graph));
    EXPECT_EQ(&d, graph.getProcessorAt(5));
    EXPECT_EQ(0, a.getNumParameterChangeListeners()) << "the old processor is neither listened to";
    EXPECT_EQ(1, d.getNumParameterChangeListeners());
    graph.processMono(in, out, 3);
    // With D in the middle the input 1 becomes 2, then -3, then -9.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.map(d.map(b.map(in[i]))), out[i]) << i;

    // The end nodes' indices and null processors are refused.
    graph.insertProcessor(INT_MIN, &a);
    graph.insertProcessor(INT_MAX, &a);
    graph.insertProcessor(7, nullptr);
    // Still three: the refused calls added nothing, and the input and output nodes are not
    // counted.
    EXPECT_EQ(3, graph.getNumProcessors());
    // Extreme but legal indices.
    graph.insertProcessor(INT_MIN + 1, &first);
    graph.insertProcessor(INT_MAX - 1, &last);
    EXPECT_EQ((std::vector<int>{INT_MIN + 1, 2, 5, 9, INT_MAX - 1, INT_MAX}), virtualIndices(graph));
    expectWellFormed(graph);
}

TEST(ProcessorGraph, StereoChainRunsInPlaceAfterTheFirstProcessor)
{
    Probe a("A", 2.0, 1.0, 2, 2), b("B", -1.0, 0.5, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &a);
    graph.insertProcessor(2, &b);
    double inL[2] = {1, 2}, inR[2] = {3, 4}, outL[2] = {}, outR[2] = {};
    // On the left, 1 becomes 2 * 1 + 1 = 3 and then -3 + 0.5 = -2.5. The first processor reads the
    // caller's input and writes to the output buffers; the second then works on those buffers in
    // place.
    graph.processStereo(inL, inR, outL, outR, 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(b.map(a.map(inL[i])), outL[i]);
        EXPECT_EQ(b.map(a.map(inR[i])), outR[i]);
    }
    EXPECT_EQ(1.0, inL[0]) << "the caller's input is left alone";
    EXPECT_EQ(1, a.stereoCalls);
    EXPECT_EQ(1, b.stereoCalls);
}

TEST(ProcessorGraph, MonoToStereoSplitsAtTheFirstCapableProcessor)
{
    // The two integers are the channel counts that decide the routing: 1 and 1 cannot split mono
    // to stereo, while 1 and 2 can. C, with 2 and 2, can split as well, which matters once B stops
    // doing so.
    Probe a("A", 2.0, 0.0, 1, 1), b("B", 1.0, 1.0, 1, 2), c("C", 3.0, 0.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    // Added to the right side only when B splits, so the two outputs differ and a plain copy of
    // the left side would be noticed.
    b.rightExtra = 10.0;
    graph.insertProcessor(1, &a);
    graph.insertProcessor(2, &b);
    graph.insertProcessor(3, &c);
    ASSERT_FALSE(a.isRoutingModeSupported(Routing::MonoToStereo));
    ASSERT_TRUE(b.isRoutingModeSupported(Routing::MonoToStereo));

    double in[2] = {1.0, -1.0}, left[2] = {}, right[2] = {};
    // For the input 1, A gives 2 in mono and B splits it into 3 and 13. C then works in stereo and
    // gives 9 and 39.
    graph.processMonoToStereo(in, left, right, 2);
    EXPECT_EQ(1, a.monoCalls);
    EXPECT_EQ(0, a.monoToStereoCalls);
    EXPECT_EQ(1, b.monoToStereoCalls);
    EXPECT_EQ(1, c.stereoCalls);
    EXPECT_EQ(0, c.monoToStereoCalls);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(c.map(b.map(a.map(in[i]))), left[i]);
        EXPECT_EQ(c.map(b.map(a.map(in[i])) + 10.0), right[i]);
    }

    // B bypassed by its own mode still splits (as a bypass) until one of its parameters changes;
    // then the split moves to C.
    b.setProcessingMode(Mode::Bypass);
    graph.processMonoToStereo(in, left, right, 2);
    EXPECT_EQ(2, c.stereoCalls) << "still split at B";
    EXPECT_EQ(0, c.monoToStereoCalls);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(c.map(a.map(in[i])), left[i]) << "B's bypass copies the mono signal to both sides";
        EXPECT_EQ(c.map(a.map(in[i])), right[i]);
    }
    // The parameter change reaches B's node through its listener, and the node then looks at the
    // mode and gives up the split. The expected samples do not depend on the new value, since B is
    // bypassed.
    ASSERT_TRUE(b.setParameterValue(1, 0.75f));
    graph.processMonoToStereo(in, left, right, 2);
    EXPECT_EQ(1, c.monoToStereoCalls) << "C splits now";
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(c.map(a.map(in[i])), left[i]) << "B passes mono through";
        EXPECT_EQ(c.map(a.map(in[i])), right[i]);
    }

    // Back in normal mode, B splits again at its next parameter change.
    b.setProcessingMode(Mode::Normal);
    ASSERT_TRUE(b.setParameterValue(0, 0.25f));
    graph.processMonoToStereo(in, left, right, 2);
    // One call from the first block and one from this block. The block B split while bypassed did
    // not reach the counter.
    EXPECT_EQ(2, b.monoToStereoCalls);
}

TEST(ProcessorGraph, ChainWithoutASplitEndsWithMonoOnBothOutputs)
{
    Probe a("A", 2.0, 1.0, 1, 1), b("B", 3.0, 0.0, 1, 1);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(4, &a);
    graph.insertProcessor(8, &b);
    double in[3] = {1, 2, 3}, left[3] = {}, right[3] = {};
    // Neither processor can split, so the signal stays mono to the end and is then given to both
    // sides: 1 becomes 3, then 9, left and right.
    graph.processMonoToStereo(in, left, right, 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(b.map(a.map(in[i])), left[i]);
        EXPECT_EQ(left[i], right[i]);
    }
    EXPECT_EQ(1, a.monoCalls);
    EXPECT_EQ(1, b.monoCalls);

    // A capable processor bypassed from the start splits nowhere only after a parameter change.
    Probe s("S", 1.0, 0.0, 1, 2);
    Graph bypassed(2, 2, 44100.0f);
    // Set before insertion on purpose: the node still marks itself as the split, because on
    // insertion it asks only what the processor supports.
    s.setProcessingMode(Mode::Bypass);
    bypassed.insertProcessor(1, &s);
    ASSERT_TRUE(bypassed.getInputNode()->getNextNode()->splitsMonoToStereo()) << "chosen from support alone";
    s.setParameterValue(0, 0.1f);
    EXPECT_FALSE(bypassed.getInputNode()->getNextNode()->splitsMonoToStereo());
}

TEST(ProcessorGraph, RemovalReturnsTheProcessorAndKeepsSixteenNodes)
{
    Graph graph(2, 2, 44100.0f);
    EXPECT_EQ(nullptr, graph.removeProcessor(3)) << "absent";
    EXPECT_EQ(nullptr, graph.removeProcessor(INT_MIN));
    EXPECT_EQ(nullptr, graph.removeProcessor(INT_MAX));
    expectWellFormed(graph);

    // These are declared after the graph and so are destroyed before it. That works because the
    // loop takes each one out again, leaving no node that listens to it.
    std::vector<std::unique_ptr<Probe>> probes;
    // The offset equals the position, so probe 0 is the identity; the last check of this test
    // relies on that.
    for (int i = 0; i < 17; ++i)
        probes.push_back(std::make_unique<Probe>("P", 1.0, static_cast<double>(i), 2, 2));
    Graph::Node* firstRemovedNode = nullptr;
    for (int i = 0; i < 17; ++i)
    {
        graph.insertProcessor(i, probes[static_cast<std::size_t>(i)].get());
        // Earlier probes are already out of the chain, so the node after the input is the one just
        // inserted.
        Graph::Node* const node = graph.getInputNode()->getNextNode();
        ASSERT_EQ(i, node->getVirtualIndex());
        EXPECT_EQ(probes[static_cast<std::size_t>(i)].get(), graph.removeProcessor(i));
        // Kept for comparing addresses only. The node is deleted by the end of the loop and must
        // not be dereferenced then.
        if (i == 0)
            firstRemovedNode = node;
        // The removed node points at the detached node and forgets its processor.
        EXPECT_EQ(&Graph::DetachedNode::getInstance(), node->getNextNode());
        EXPECT_EQ(&Graph::DetachedNode::getInstance(), node->getPreviousNode());
        EXPECT_EQ(nullptr, node->getProcessor());
        EXPECT_EQ(0, probes[static_cast<std::size_t>(i)]->getNumParameterChangeListeners());
        EXPECT_EQ(node, graph.getRemovedNode(0)) << "most recent first";
        expectWellFormed(graph);
    }
    EXPECT_EQ(16, graph.getNumRemovedNodes());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NE(firstRemovedNode, graph.getRemovedNode(i)) << "the oldest node was deleted";
        // Seventeen removals leave indices 16 down to 1: entry 0 holds 16 and entry 15 holds 1.
        // Index 0, the first one removed, has dropped out.
        EXPECT_EQ(16 - i, graph.getRemovedNode(i)->getVirtualIndex());
    }
    // Its processor is untouched and still works; it no longer notifies any node.
    double x = 1.0, y = 0.0;
    probes[0]->processMono(&x, &y, 1);
    EXPECT_EQ(1.0, y);
    EXPECT_TRUE(probes[0]->setParameterValue(0, 0.9f));
}

TEST(ProcessorGraph, RemovalInTheMiddleRelinksTheChain)
{
    Probe a("A", 2.0, 0.0, 2, 2), b("B", 1.0, 1.0, 2, 2), c("C", 3.0, 0.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &a);
    graph.insertProcessor(2, &b);
    graph.insertProcessor(3, &c);
    EXPECT_EQ(&b, graph.removeProcessor(2));
    expectWellFormed(graph);
    EXPECT_EQ((std::vector<int>{1, 3, INT_MAX}), virtualIndices(graph));
    double in = 2.0, out = 0.0;
    graph.processMono(&in, &out, 1);
    // 2 becomes 4 and then 12. With B still linked it would be 4, 5, 15.
    EXPECT_EQ(c.map(a.map(in)), out);
    EXPECT_EQ(0, b.monoCalls);

    // A block already inside a removed node ends in the detached node.
    Graph::Node* const removed = graph.getRemovedNode(0);
    // The output starts at -1 so that an untouched buffer can be told from one that was cleared or
    // given the input.
    double blockIn = 5.0, blockOut = -1.0;
    removed->processMono(&blockIn, &blockOut, 1);
    EXPECT_EQ(-1.0, blockOut) << "no processor, and the detached node does nothing";

    // Reinsertion at the same index builds a fresh node.
    graph.insertProcessor(2, &b);
    EXPECT_EQ((std::vector<int>{1, 2, 3, INT_MAX}), virtualIndices(graph));
    // The second node after the input is the one at index 2. Its address must differ from the
    // removed node's, whose links and processor were cleared.
    EXPECT_NE(removed, graph.getInputNode()->getNextNode()->getNextNode());
}

TEST(ProcessorGraph, LatencyIsTheSumOfTheProcessors)
{
    // The last argument is the latency. The sums 12.5, 112.5 and 100.5 are exact in float, so they
    // can be compared for equality.
    Probe a("A", 1.0, 0.0, 2, 2, 12.0f), b("B", 1.0, 0.0, 2, 2, 0.5f), c("C", 1.0, 0.0, 2, 2, 100.0f);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &a);
    graph.insertProcessor(2, &b);
    EXPECT_EQ(12.5f, graph.getLatency());
    graph.insertProcessor(3, &c);
    EXPECT_EQ(112.5f, graph.getLatency());
    graph.removeProcessor(1);
    EXPECT_EQ(100.5f, graph.getLatency());
}

TEST(ProcessorGraph, SettingsTravelDownTheChain)
{
    Probe a("A", 1.0, 0.0, 2, 2), b("B", 1.0, 0.0, 1, 1), late("L", 1.0, 0.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    // Before any block size: the processor gets 1024.
    graph.insertProcessor(1, &a);
    EXPECT_EQ(1024, a.getBlockSize());
    EXPECT_EQ(44100.0f, a.getSampleRate());

    graph.setBlockSize(256);
    graph.setSampleRate(48000.0f);
    graph.setBpm(90.0f);
    // B joins after the three setters ran, so it can only get these values on insertion, while A
    // got them from the setters themselves.
    graph.insertProcessor(2, &b);
    for (Probe* p : {&a, &b})
    {
        EXPECT_EQ(256, p->getBlockSize());
        EXPECT_EQ(48000.0f, p->getSampleRate());
        EXPECT_EQ(90.0f, p->getBpm());
    }

    graph.setSampleRate(96000.0f);
    graph.setBlockSize(64);
    graph.setBpm(120.0f); // back to the nodes' initial tempo: still reaches every processor
    graph.resetMemory();
    for (Probe* p : {&a, &b})
    {
        EXPECT_EQ(96000.0f, p->getSampleRate());
        EXPECT_EQ(64, p->getBlockSize());
        EXPECT_EQ(120.0f, p->getBpm());
        // Exactly one: the reset reached each processor once, and neither insertion nor the
        // changes of rate, block size and tempo caused another.
        EXPECT_EQ(1, p->resets);
    }

    // A graph built at another rate passes its first rate change on too.
    Graph other(2, 2, 48000.0f);
    other.insertProcessor(1, &late);
    EXPECT_EQ(48000.0f, late.getSampleRate());
    other.setSampleRate(44100.0f);
    EXPECT_EQ(44100.0f, late.getSampleRate());
}

TEST(ProcessorGraph, SidechainInputReachesTheProcessorsThatHaveTheChannel)
{
    Probe mono("M", 1.0, 0.0, 1, 1), stereo("S", 1.0, 0.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &mono);
    graph.insertProcessor(2, &stereo);
    double samples[8] = {};
    Tavrel::AudioProcessor::SidechainBuffer buffer;
    buffer.data = samples;
    buffer.numSamples = 8;
    buffer.sampleRate = 44100.0f;
    // Tells the receiver that the untyped data pointer refers to double samples, matching the
    // array above.
    buffer.isDouble = true;
    graph.setSidechainInput(0, buffer);
    EXPECT_EQ(1, mono.sidechainCalls);
    EXPECT_EQ(1, stereo.sidechainCalls);
    graph.setSidechainInput(1, buffer);
    EXPECT_EQ(1, mono.sidechainCalls) << "a mono processor has no channel 1";
    EXPECT_EQ(2, stereo.sidechainCalls);
    EXPECT_EQ(1, stereo.lastSidechainChannel);
    // The same address, so the processor keeps the caller's pointer and not a copy; the samples
    // must stay alive as long as they may be read.
    EXPECT_EQ(samples, stereo.getSidechainInput(1).data);
}

TEST(ProcessorGraph, DualMonoLayoutsBehaveAsTheProcessorBase)
{
    Probe a("A", 2.0, 1.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &a);
    double in[2] = {1, 2}, left[2] = {}, right[2] = {};
    graph.processMonoToDualMono(in, left, right, 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(a.map(in[i]), left[i]) << "the mono chain into the left output";
        EXPECT_EQ(left[i], right[i]);
    }
    // One mono call serves both sides: 1 becomes 3 and is copied to the right, not processed a
    // second time.
    EXPECT_EQ(1, a.monoCalls);
}

TEST(ProcessorGraph, OtherSampleTypeConvertsThroughTheGraphBuffers)
{
    // Both factors are sums of powers of two, so these inputs give exact results in float and
    // double. For example, -4 becomes -1.75.
    Probe a("A", 0.5, 0.25, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &a);
    graph.setBlockSize(16);
    float in[6] = {1.0f, 2.0f, -4.0f, 0.5f, 0.125f, 3.0f}, out[6] = {};
    graph.processMono(in, out, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<float>(a.map(in[i])), out[i]);
}

TEST(ProcessorGraph, ProcessingAllocatesNothing)
{
    // Chosen so that a mono to stereo block takes all three routes: mono in A, the split in B and
    // stereo in C.
    Probe a("A", 1.0, 0.0, 1, 1), b("B", 1.0, 0.0, 1, 2), c("C", 1.0, 0.0, 2, 2);
    Graph graph(2, 2, 44100.0f);
    graph.insertProcessor(1, &a);
    graph.insertProcessor(2, &b);
    graph.insertProcessor(3, &c);
    graph.setBlockSize(64);
    std::vector<double> l(64, 0.5), r(64, 0.25);
    std::vector<float> fl(64, 0.5f), fr(64, 0.25f);
    // Opened after the graph is set up and the vectors are filled, so only allocations made while
    // blocks run are counted.
    TestAllocations::Scope scope;
    for (int i = 0; i < 50; ++i)
    {
        graph.processMono(l.data(), l.data(), 64);
        graph.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        graph.processMonoToStereo(l.data(), l.data(), r.data(), 64);
        // Float samples in a double graph go through the conversion path, which must not allocate
        // either.
        graph.processStereo(fl.data(), fr.data(), fl.data(), fr.data(), 64);
    }
    EXPECT_EQ(0, scope.allocations());
}

} // namespace
