#pragma once

// An ordered chain of programmable processors run in series. Each processor sits in a node addressed
// by a virtual index chosen by the owner; the chain stays sorted by virtual index between a fixed
// input node and a fixed output node. The graph does not own the processors: the owner hands them in
// with insertProcessor() and gets them back from removeProcessor().
//
// Processors are inserted, replaced and removed while the audio thread runs the chain, without a
// lock: a new node is complete and linked to its successor before its predecessor points to it, a
// removed node keeps pointing forward (to the detached node, which does nothing) and is deleted only
// after 16 later removals, and not before every block that was running when it was removed has ended
// (the graph counts the blocks it runs; a node that may still be in use stays in the list a little
// longer). A block that is inside a node while it is removed ends in the detached node. The links and
// the processor pointers are atomics.
//
// In mono-to-stereo processing the chain becomes stereo at the first processor that can split (it
// supports the mono-to-stereo routing and is not bypassed by its own mode); before it, processors run
// mono; a chain without such a processor ends with the mono signal on both outputs.

#include "tavrel_audio/processors/AudioProcessor.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/SampleBlocks.h"
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_components/programs/ProgrammableComponent.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/runtime/Singleton.h"

#include <atomic>
#include <climits>
#include <cstdint>

namespace Tavrel
{

template <typename T>
class ProgrammableSpecializedAudioProcessorGraph : public SpecializedAudioProcessor<T>
{
public:
    using Processor = ProgrammableSpecializedAudioProcessor<T>;
    using RoutingMode = AudioProcessor::RoutingMode;
    using ProcessingMode = AudioProcessor::ProcessingMode;

    /** One place of the chain. Processor nodes run their processor and then the rest of the chain;
        the end nodes and the detached node are the subclasses below. A node's own processing mode is
        always Normal. */
    class Node : public SpecializedAudioProcessor<T>, public ProgrammableComponent::ParameterChangeListener
    {
    public:
        struct Type
        {
            enum Value : int
            {
                Processor = 0,
                Input = 1,
                Output = 2,
                Detached = 3
            };
        };

        /** A processor node at `virtualIndex`, with the processor's channel counts, rate, block size
            and tempo; it listens to the processor's parameter changes. */
        Node(Processor* nodeProcessor, int nodeVirtualIndex)
            : SpecializedAudioProcessor<T>(nodeProcessor->getNumInputChannels(), nodeProcessor->getNumOutputChannels(),
                                           nodeProcessor->getSampleRate()),
              processor(nodeProcessor),
              virtualIndex(nodeVirtualIndex),
              type(Type::Processor)
        {
            // No next node yet: these reach only this node (and the processor, which has the values).
            if (nodeProcessor->getBlockSize() > 0)
                AudioProcessor::setBlockSize(nodeProcessor->getBlockSize());
            this->setBpm(nodeProcessor->getBpm());
            splitsToStereo.store(nodeProcessor->isRoutingModeSupported(RoutingMode::MonoToStereo),
                                 std::memory_order_relaxed);
            nodeProcessor->attachParameterChangeListener(this);
        }

        /** Deletes the rest of the chain (never the detached node) and stops listening. */
        ~Node() override
        {
            Node* const following = next.load(std::memory_order_seq_cst);
            if (following != nullptr && following != &DetachedNode::getInstance())
                delete following;
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->detachParameterChangeListener(this);
        }

        /** This node's next is n, and n's previous is this node. */
        virtual void setNextNode(Node* n)
        {
            if (n != nullptr)
                n->previous = this;
            next.store(n, std::memory_order_seq_cst);
        }

        virtual Processor* getProcessor() { return processor.load(std::memory_order_acquire); }
        virtual Node* getPreviousNode() { return previous; }
        virtual Node* getNextNode() { return next.load(std::memory_order_seq_cst); }
        virtual int getVirtualIndex() { return virtualIndex; }
        virtual Processor const* getProcessor() const { return processor.load(std::memory_order_acquire); }
        virtual void setType(typename Type::Value nodeType) { type = nodeType; }

        /** Any parameter change of the processor chooses the mono-to-stereo step again, now also
            looking at whether the processor is bypassed. */
        void onListenedParameterValueChange(ProgrammableComponent const*, int, float) override
        {
            Processor const* const p = processor.load(std::memory_order_acquire);
            bool const splits = p != nullptr && p->getProcessingMode() != ProcessingMode::Bypass
                                && p->isRoutingModeSupported(RoutingMode::MonoToStereo);
            splitsToStereo.store(splits, std::memory_order_release);
        }

        typename Type::Value getType() const noexcept { return type; }

        /** Whether mono-to-stereo processing splits at this node. */
        bool splitsMonoToStereo() const noexcept { return splitsToStereo.load(std::memory_order_acquire); }

        /** Side-chain input travels down the chain to every processor that has that input channel;
            nodes do not keep it. */
        void passSidechainInput(int channel, AudioProcessor::SidechainBuffer const& buffer)
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                if (channel >= 0 && channel < p->getNumInputChannels())
                    p->setSidechainInput(channel, buffer);
            if (Node* n = next.load(std::memory_order_seq_cst))
                n->passSidechainInput(channel, buffer);
        }

        // The chain runs node to node through these: a node's own mode is always Normal, so its
        // dispatch table would call the same hooks; the processors are called through their public
        // entries, so their own modes apply.
        void renderMono(T* input, T* output, int n) { this->onProcessMono(input, output, n); }
        void renderMonoToStereo(T* input, T* outputLeft, T* outputRight, int n)
        {
            this->onProcessMonoToStereo(input, outputLeft, outputRight, n);
        }
        void renderStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
        {
            this->onProcessStereo(inputLeft, inputRight, outputLeft, outputRight, n);
        }

        /** Only the node's own block size: a node never converts samples, so it keeps no
            conversion buffers. */
        void setBlockSize(int size) override
        {
            if (size >= 1)
                AudioProcessor::setBlockSize(size);
        }

    protected:
        /** An end or detached node: no processor, 2 inputs and 2 outputs at 44.1 kHz. */
        Node(int nodeVirtualIndex, typename Type::Value nodeType)
            : SpecializedAudioProcessor<T>(2, 2, 44100.0f),
              virtualIndex(nodeVirtualIndex),
              type(nodeType)
        {}

        using AudioComponent::onBlockSizeChange;
        using AudioComponent::onSampleRateChange;
        using SpecializedAudioProcessor<T>::onProcessMono;
        using SpecializedAudioProcessor<T>::onProcessMonoToStereo;
        using SpecializedAudioProcessor<T>::onProcessStereo;

        void onSampleRateChange(float rate) override
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->setSampleRate(rate);
            if (Node* n = next.load(std::memory_order_seq_cst))
                n->setSampleRate(rate);
        }

        void onBlockSizeChange(int size) override
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->setBlockSize(size);
            if (Node* n = next.load(std::memory_order_seq_cst))
                n->setBlockSize(size);
        }

        void onMemoryReset() override
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->resetMemory();
            if (Node* n = next.load(std::memory_order_seq_cst))
                n->resetMemory();
        }

        void onBpmChange(float bpm) override
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->setBpm(bpm);
            if (Node* n = next.load(std::memory_order_seq_cst))
                n->setBpm(bpm);
        }

        float onLatencyRequested() const override
        {
            Processor const* const p = processor.load(std::memory_order_acquire);
            return p != nullptr ? p->getLatency() : 0.0f;
        }

        void onProcessMono(T* input, T* output, int n) override
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->processMono(input, output, n);
            if (Node* following = next.load(std::memory_order_seq_cst))
                following->renderMono(output, output, n);
        }

        void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
        {
            if (Processor* p = processor.load(std::memory_order_acquire))
                p->processStereo(inputLeft, inputRight, outputLeft, outputRight, n);
            if (Node* following = next.load(std::memory_order_seq_cst))
                following->renderStereo(outputLeft, outputRight, outputLeft, outputRight, n);
        }

        void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
        {
            Processor* const p = processor.load(std::memory_order_acquire);
            Node* const following = next.load(std::memory_order_seq_cst);
            if (splitsToStereo.load(std::memory_order_acquire))
            {
                // The split happens here; the rest of the chain is stereo.
                if (p != nullptr)
                    p->processMonoToStereo(input, outputLeft, outputRight, n);
                if (following != nullptr)
                    following->renderStereo(outputLeft, outputRight, outputLeft, outputRight, n);
            }
            else
            {
                if (p != nullptr)
                    p->processMono(input, outputLeft, n);
                if (following != nullptr)
                    following->renderMonoToStereo(outputLeft, outputLeft, outputRight, n);
            }
        }

    private:
        friend class ProgrammableSpecializedAudioProcessorGraph;

        std::atomic<Processor*> processor{nullptr};
        int const virtualIndex;
        Node* previous = nullptr;
        std::atomic<Node*> next{nullptr};
        typename Type::Value type;
        std::atomic<bool> splitsToStereo{false};
        /** The graph's block count when the node was removed. */
        std::uint64_t removalStamp = 0;
    };

    /** Head of the chain: hands the caller's buffers to the next node. */
    class InputNode : public Node
    {
    public:
        InputNode() : Node(INT_MIN, Node::Type::Input) {}

    protected:
        void onProcessMono(T* input, T* output, int n) override
        {
            if (Node* following = this->getNextNode())
                following->renderMono(input, output, n);
        }

        void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
        {
            if (Node* following = this->getNextNode())
                following->renderStereo(inputLeft, inputRight, outputLeft, outputRight, n);
        }

        void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
        {
            if (Node* following = this->getNextNode())
                following->renderMonoToStereo(input, outputLeft, outputRight, n);
        }
    };

    /** End of the chain: copies inputs to outputs (the mono input to both outputs in mono-to-stereo). */
    class OutputNode : public Node
    {
    public:
        OutputNode() : Node(INT_MAX, Node::Type::Output) {}

    protected:
        void onProcessMono(T* input, T* output, int n) override { SampleBlocks::copy(output, input, n); }

        void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
        {
            SampleBlocks::copy(outputLeft, inputLeft, n);
            SampleBlocks::copy(outputRight, inputRight, n);
        }

        void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
        {
            SampleBlocks::copy(outputRight, input, n);
            SampleBlocks::copy(outputLeft, input, n);
        }
    };

    /** Where removed nodes point: one process-wide node that does nothing. */
    class DetachedNode : public Node, public Singleton<DetachedNode>
    {
    public:
        DetachedNode() : Node(INT_MAX - 1, Node::Type::Detached) {}

    protected:
        void onProcessMono(T*, T*, int) override {}
        void onProcessStereo(T*, T*, T*, T*, int) override {}
        void onProcessMonoToStereo(T*, T*, T*, int) override {}
    };

    /** Most removed nodes kept alive for blocks that may still be inside them. */
    static constexpr int removedNodesKept = 16;

    ProgrammableSpecializedAudioProcessorGraph(int numInputChannels, int numOutputChannels, float sampleRate)
        : SpecializedAudioProcessor<T>(numInputChannels, numOutputChannels, sampleRate)
    {
        DetachedNode::getInstance(); // built before any node can point to it
        inputNode = new InputNode();
        Node* output = new OutputNode();
        // The end nodes start at the graph's rate, so that a later rate change of the graph travels
        // down the chain.
        inputNode->setSampleRate(sampleRate);
        output->setSampleRate(sampleRate);
        inputNode->setNextNode(output);
    }

    ~ProgrammableSpecializedAudioProcessorGraph() override
    {
        delete inputNode;
        inputNode = nullptr;
        removedNodes.clear();
    }

    /** Puts `processor` (not null; still owned by the caller) at `virtualIndex`: a new node in index
        order, or in place of the processor of the node that has that index (the old processor is
        neither deleted nor returned). The processor first takes the graph's rate, block size (1024
        while the graph has none) and tempo. The end nodes' indices are refused. Not on the audio
        thread. */
    void insertProcessor(int virtualIndex, Processor* processor)
    {
        if (processor == nullptr || virtualIndex == INT_MIN || virtualIndex == INT_MAX)
            return;
        processor->setSampleRate(this->getSampleRate());
        processor->setBlockSize(this->getBlockSize() > 0 ? this->getBlockSize() : 1024);
        processor->setBpm(this->getBpm());

        for (Node* current = inputNode; current != nullptr;)
        {
            Node* const following = current->getNextNode();
            if (following == nullptr)
                break;
            if (following->getVirtualIndex() == virtualIndex)
            {
                replaceProcessor(*following, processor);
                return;
            }
            if (current->getVirtualIndex() < virtualIndex && virtualIndex < following->getVirtualIndex())
            {
                Node* const fresh = new Node(processor, virtualIndex);
                fresh->setNextNode(following); // complete before it becomes reachable
                current->setNextNode(fresh);
                return;
            }
            current = following;
        }
    }

    /** Takes the processor at `virtualIndex` out of the chain and returns it (null when there is
        none). Its node is kept for 16 more removals, pointing at the detached node, so that a block
        inside it ends safely. Not on the audio thread. */
    Processor* removeProcessor(int virtualIndex)
    {
        Node* found = nullptr;
        for (Node* n = inputNode->getNextNode(); n != nullptr; n = n->getNextNode())
        {
            if (n->getType() == Node::Type::Processor && n->getVirtualIndex() == virtualIndex)
            {
                found = n;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;

        found->getPreviousNode()->setNextNode(found->getNextNode());
        Node* const detached = &DetachedNode::getInstance();
        found->next.store(detached, std::memory_order_seq_cst);
        found->previous = detached;

        Processor* const processor = found->processor.load(std::memory_order_acquire);
        processor->detachParameterChangeListener(found);
        found->processor.store(nullptr, std::memory_order_release);

        // Whether a block may still be inside the node: one that was running once the node had
        // left the chain. The unlinking store, this load, the block count's increment and the
        // audio thread's loads of the links are all sequentially consistent, so a block that starts
        // after this load cannot reach the node.
        found->removalStamp = blockCount.load(std::memory_order_seq_cst);

        removedNodes.insert(0, found);
        deleteExpiredNodes();
        return processor;
    }

    /** The processor at a virtual index, or null. */
    Processor* getProcessorAt(int virtualIndex) const
    {
        for (Node* n = inputNode->getNextNode(); n != nullptr; n = n->getNextNode())
            if (n->getType() == Node::Type::Processor && n->getVirtualIndex() == virtualIndex)
                return n->getProcessor();
        return nullptr;
    }

    /** Number of processors in the chain. */
    int getNumProcessors() const
    {
        int count = 0;
        for (Node* n = inputNode->getNextNode(); n != nullptr; n = n->getNextNode())
            if (n->getType() == Node::Type::Processor)
                ++count;
        return count;
    }

    Node* getInputNode() const noexcept { return inputNode; }
    int getNumRemovedNodes() const noexcept { return removedNodes.size(); }
    Node* getRemovedNode(int i) const noexcept { return removedNodes[i]; }

protected:
    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using SpecializedAudioProcessor<T>::onProcessMono;
    using SpecializedAudioProcessor<T>::onProcessMonoToStereo;
    using SpecializedAudioProcessor<T>::onProcessStereo;

    void onSampleRateChange(float rate) override { inputNode->setSampleRate(rate); }
    void onBlockSizeChange(int size) override { inputNode->setBlockSize(size); }
    void onMemoryReset() override { inputNode->resetMemory(); }
    void onBpmChange(float bpm) override { inputNode->setBpm(bpm); }
    void onSidechainInputChange(int channel, AudioProcessor::SidechainBuffer const& buffer) override
    {
        inputNode->passSidechainInput(channel, buffer);
    }

    /** The sum of the latencies along the chain. */
    float onLatencyRequested() const override
    {
        float total = 0.0f;
        for (Node* n = inputNode; n != nullptr; n = n->getNextNode())
            total += n->getLatency();
        return total;
    }

    void onProcessMono(T* input, T* output, int n) override
    {
        BlockScope const block(blockCount);
        inputNode->renderMono(input, output, n);
    }

    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
    {
        BlockScope const block(blockCount);
        inputNode->renderMonoToStereo(input, outputLeft, outputRight, n);
    }

    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        BlockScope const block(blockCount);
        inputNode->renderStereo(inputLeft, inputRight, outputLeft, outputRight, n);
    }

private:
    /** Counts a block at its start and at its end: the count is odd while a block runs. */
    class BlockScope
    {
    public:
        explicit BlockScope(std::atomic<std::uint64_t>& blockCounter) : counter(blockCounter)
        {
            counter.fetch_add(1, std::memory_order_seq_cst);
        }
        ~BlockScope() { counter.fetch_add(1, std::memory_order_release); }
        BlockScope(BlockScope const&) = delete;
        BlockScope& operator=(BlockScope const&) = delete;

    private:
        std::atomic<std::uint64_t>& counter;
    };

    /** A removed node can be deleted when no block was running at its removal, or that block has
        ended since. */
    bool mayDelete(Node const& node) const
    {
        std::uint64_t const stamp = node.removalStamp;
        return (stamp & 1u) == 0 || blockCount.load(std::memory_order_seq_cst) > stamp;
    }

    /** Deletes the oldest removed nodes beyond the 16 kept, as far as no block may be inside them. */
    void deleteExpiredNodes()
    {
        while (removedNodes.size() > removedNodesKept && mayDelete(*removedNodes[removedNodes.size() - 1]))
            removedNodes.remove(removedNodes.size() - 1);
    }

    /** The node takes the new processor in one store and follows it. */
    void replaceProcessor(Node& node, Processor* processor)
    {
        Processor* const old = node.processor.load(std::memory_order_acquire);
        if (old != nullptr)
            old->detachParameterChangeListener(&node);
        node.processor.store(processor, std::memory_order_release);
        processor->attachParameterChangeListener(&node);
        node.setNumInputChannels(processor->getNumInputChannels());
        node.setNumOutputChannels(processor->getNumOutputChannels());
        node.splitsToStereo.store(processor->isRoutingModeSupported(RoutingMode::MonoToStereo),
                                  std::memory_order_release);
    }

    Node* inputNode = nullptr;
    OwnedPointersArray<Node, ObjectAllocator> removedNodes;
    std::atomic<std::uint64_t> blockCount{0};
};

} // namespace Tavrel
