#pragma once

// Nested all-pass structures and the two-channel decorrelator of the room reverb.
//
// A chain is a list of elements in which element i runs element i + 1 inside its delay path and
// the last element is a pass-through (DummyElement). Adding an element to a chain makes it the
// outermost one: it nests the chain's current first element. A series element runs its members
// one after another; members without a nested element get a pass-through of their own.
//
// Rate changes and memory resets are per element: an all-pass does not forward them to its nested
// element, so owners call them on every element of the chain (a series forwards to its members).
//
// Processing allocates nothing; one virtual call per element and sample.

#include "models/effects/BaseCombFilter.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/OwnedPointersArray.h"

namespace Tavrel
{

template <typename T>
class NestedAllPassFilterChain
{
public:
    class Element
    {
    public:
        Element() = default;
        Element(Element const&) = delete;
        Element& operator=(Element const&) = delete;
        virtual ~Element() = default;

        virtual T process(T x) = 0;

        /** process(T) for each sample in order; input and output may be the same array. */
        virtual void process(T* input, T* output, int n)
        {
            for (int i = 0; i < n; ++i)
                output[i] = process(input[i]);
        }

        virtual void setSampleRate(float rate) = 0;
        virtual void resetMemory() = 0;

        Element* getNestedElement() const noexcept { return nested; }
        void setNestedElement(Element* element) noexcept { nested = element; }

    protected:
        /** Not owned. */
        Element* nested = nullptr;
    };

    /** Ends a nesting: passes its input through. */
    class DummyElement : public Element
    {
    public:
        T process(T x) override { return x; }
        using Element::process;
        void setSampleRate(float) override {}
        void resetMemory() override {}
    };

    /** An all-pass whose delay path runs through its nested element:
        v = x − g·d, the nested element's output of v enters the line, y = c·(line output) + g·v,
        d being the line's output before the write. With a pass-through nested this is
        (g + z^−D) / (1 + g·z^−D). */
    class AllPassElement : public Element, public AllPassFilter<T>
    {
    public:
        /** A line of `delaySamples` samples in a zeroed ring of twice that, at `rate`, gain g. */
        AllPassElement(int delaySamples, double g, float rate)
            : AllPassFilter<T>(millisecondsFor(delaySamples, rate), g, rate)
        {}

        T process(T x) override
        {
            DelayLine<T>& line = this->line;
            T const d = line.get();
            T const v = x - static_cast<T>(this->gain) * d;
            T const u = this->nested != nullptr ? this->nested->process(v) : v;
            T const delayed = line.process(u);
            return static_cast<T>(this->delayedGain) * delayed + static_cast<T>(this->gain) * v;
        }

        void process(T* input, T* output, int n) override
        {
            for (int i = 0; i < n; ++i)
                output[i] = process(input[i]);
        }

        void setSampleRate(float rate) override { AllPassFilter<T>::setSampleRate(rate); }
        void resetMemory() override { AllPassFilter<T>::resetMemory(); }

        /** A delay time that rounds up to exactly `samples` samples at `rate`. */
        static double millisecondsFor(int samples, float rate)
        {
            return (static_cast<double>(samples) - 0.5) * 1000.0 / static_cast<double>(rate);
        }
    };

    /** Runs its members in order. Owns the members and the pass-throughs it made for them. */
    class SeriesElement : public Element
    {
    public:
        /** Appends a member (taking it over); one without a nested element gets a pass-through. */
        void addMember(Element* member)
        {
            if (member->getNestedElement() == nullptr)
            {
                auto* dummy = new DummyElement();
                dummies.insertLast(dummy);
                member->setNestedElement(dummy);
            }
            members.insertLast(member);
        }

        T process(T x) override
        {
            for (int i = 0; i < members.size(); ++i)
                x = members[i]->process(x);
            return x;
        }
        using Element::process;

        void setSampleRate(float rate) override
        {
            for (int i = 0; i < members.size(); ++i)
                members[i]->setSampleRate(rate);
        }

        void resetMemory() override
        {
            for (int i = 0; i < members.size(); ++i)
                members[i]->resetMemory();
        }

        int getNumMembers() const noexcept { return members.size(); }
        Element* getMember(int i) const noexcept { return members[i]; }

    private:
        OwnedPointersArray<Element, ObjectAllocator> members;
        OwnedPointersArray<Element, ObjectAllocator> dummies;
    };

    /** A chain of one pass-through. */
    NestedAllPassFilterChain() { elements.insertLast(new DummyElement()); }
    NestedAllPassFilterChain(NestedAllPassFilterChain const&) = delete;
    NestedAllPassFilterChain& operator=(NestedAllPassFilterChain const&) = delete;

    /** Takes the element over and makes it the outermost: it nests the current first element. */
    void addElement(Element* element)
    {
        element->setNestedElement(elements[0]);
        elements.insert(0, element);
    }

    /** One sample through the outermost element. */
    T process(T x) { return elements[0]->process(x); }

    void setSampleRate(float rate)
    {
        for (int i = 0; i < elements.size(); ++i)
            elements[i]->setSampleRate(rate);
    }

    void resetMemory()
    {
        for (int i = 0; i < elements.size(); ++i)
            elements[i]->resetMemory();
    }

    int getNumElements() const noexcept { return elements.size(); }
    Element* getElement(int i) const noexcept { return elements[i]; }

private:
    OwnedPointersArray<Element, ObjectAllocator> elements;
};

/** Two chains of the same topology, one per output channel: an outer all-pass whose delay path
    holds two all-passes in series.

    | chain element        | delay at build (samples) | gain |
    | outer all-pass       | 1543                     | 0.3  |
    | first series member  | 366                      | 0.7  |
    | second series member | 970                      | 0.5  |

    The owner blends each chain's output with its input, y = (1 − a)·x + a·chain(x), a being the
    mix amount, and may replace delays and gains through the element references. */
template <typename T>
class NestedAllPassDecorrelator
{
public:
    using Chain = NestedAllPassFilterChain<T>;
    using AllPass = typename Chain::AllPassElement;

    static constexpr int numChains = 2;
    static constexpr int elementsPerChain = 3;

    explicit NestedAllPassDecorrelator(float rate)
    {
        for (int c = 0; c < numChains; ++c)
        {
            Chain& chain = chains[c];
            auto* outer = new AllPass(1543, 0.3, rate);
            auto* first = new AllPass(366, 0.7, rate);
            auto* second = new AllPass(970, 0.5, rate);
            auto* series = new typename Chain::SeriesElement();
            series->addMember(first);
            series->addMember(second);
            chain.addElement(series);
            chain.addElement(outer);
            allPasses[c][0] = outer;
            allPasses[c][1] = first;
            allPasses[c][2] = second;
        }
        setSampleRate(rate);
    }

    NestedAllPassDecorrelator(NestedAllPassDecorrelator const&) = delete;
    NestedAllPassDecorrelator& operator=(NestedAllPassDecorrelator const&) = delete;

    /** Chain 0 for the mono or left channel, chain 1 for the right. */
    Chain& getChain(int channel) noexcept { return chains[channel]; }

    /** For each chain: 0 the outer all-pass, 1 and 2 the series members. */
    AllPass& getAllPass(int chain, int element) noexcept { return *allPasses[chain][element]; }
    AllPass const& getAllPass(int chain, int element) const noexcept { return *allPasses[chain][element]; }

    /** One sample of a channel, blended by the mix amount. */
    T process(int channel, T x)
    {
        T const a = static_cast<T>(mixAmount);
        return (static_cast<T>(1) - a) * x + a * chains[channel].process(x);
    }

    void process(int channel, T* input, T* output, int n)
    {
        T const a = static_cast<T>(mixAmount);
        Chain& chain = chains[channel];
        for (int i = 0; i < n; ++i)
        {
            T const x = input[i];
            output[i] = (static_cast<T>(1) - a) * x + a * chain.process(x);
        }
    }

    void setSampleRate(float rate)
    {
        for (Chain& chain : chains)
            chain.setSampleRate(rate);
    }

    void resetMemory()
    {
        for (Chain& chain : chains)
            chain.resetMemory();
    }

    double getMixAmount() const noexcept { return mixAmount; }
    void setMixAmount(double a) noexcept { mixAmount = a; }

private:
    Chain chains[numChains];
    AllPass* allPasses[numChains][elementsPerChain] = {};
    double mixAmount = 1.0;
};

} // namespace Tavrel
