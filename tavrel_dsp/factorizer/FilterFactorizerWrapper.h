#pragma once

// Runs a high-order IIR filter as a cascade of first- and second-order sections that change
// without clicks.
//
// The wrapper owns one IIR filter of order N but never runs it: the filter is the source of the
// analog transfer function, which the wrapper factorises into sections (FilterFactorization),
// spreads the overall gain over, maps to the digital domain and runs. When the owner changes the
// filter (a knob, a load, the sample rate) it calls updateCoefficients(), which hands a copy of
// the analog coefficients over. The next processing call re-factorises from that copy, builds
// the new cascade from spare sections and then either switches to it at once, carrying the old
// sections' memory over, or crossfades from the old cascade to the new one when a root moved by
// the threshold or more or the zeros regrouped. Only the latest of several hand-overs counts; a
// hand-over that arrives during a crossfade waits until the crossfade has ended.
//
// Threads: updateCoefficients() may run on another thread than process() (one such publisher at
// a time, which also owns the filter's parameters): the hand-over goes through a lock-free
// latest-value cell and processing never touches the filter. Everything else — setSampleRate(),
// setCrossfadeTime(), the policy setters and resetMemory() — must not overlap process(); owners
// call them from their preparation and reset hooks.
//
// Real-time behaviour: processing, re-factorisation included, allocates nothing and takes no
// lock. All sections are built with the wrapper; the pools (2·N first-order and N second-order
// sections) always hold a free section for the new cascade while the other one is in use.

#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/factorizer/FilterFactorization.h"
#include "tavrel_dsp/factorizer/FilterFactorizerPolicies.h"
#include "tavrel_dsp/factorizer/FilterMemoryTransfer.h"
#include "tavrel_dsp/factorizer/FilterSections.h"
#include "tavrel_dsp/filters/ZTransform.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The four-lane copy of the packed cascade: built with the target attribute and everything it
// calls inlined into it (flatten), so no function built for AVX is ever shared with baseline
// code; it takes and returns no pack (where nothing is inlined, at -O0, it calls the baseline
// build of the same code).
#define TAVREL_FACTORIZER_WIDE_KERNEL 1
#define TAVREL_FACTORIZER_WIDE_FUNCTION __attribute__((target("avx"), flatten))
#else
#define TAVREL_FACTORIZER_WIDE_KERNEL 0
#endif

namespace Tavrel
{

template <typename T, typename FilterType, int N, InstructionSet Set = DefaultInstructionSet>
class FilterFactorizerWrapper
{
public:
    using RootsAssociationPolicy = FilterFactorizerPolicies::RootsAssociationPolicy;
    using RootsSortingPolicy = FilterFactorizerPolicies::RootsSortingPolicy;
    using FilterMemoryResetPolicy = FilterFactorizerPolicies::FilterMemoryResetPolicy;
    using CrossfadePolicy = FilterFactorizerPolicies::CrossfadePolicy;
    using Section = TBaseFilter<T, Set>;
    using Factorization = FilterFactorization<T, N>;

    static constexpr int order = N;
    static constexpr InstructionSet instructionSet = Set;

    /** The analog coefficients of one hand-over: numerator b_s[0..N] then denominator a_s[0..N],
        and the rate the sections are mapped at. */
    struct CoefficientSnapshot
    {
        T coefficients[Factorization::snapshotSize] = {};
        float sampleRate = 0.0f;

        T const* numerator() const { return coefficients; }
        T const* denominator() const { return coefficients + N + 1; }
    };

    /** Takes ownership of the filter from an owning pointer (anything with release(); the pointer
        is left empty) and factorises it at once. The crossfade lasts 10 ms until changed. */
    template <typename OwningPointer>
    FilterFactorizerWrapper(OwningPointer filterToOwn, typename RootsAssociationPolicy::Value associationPolicy,
                            typename RootsSortingPolicy::Value sortingPolicy,
                            typename FilterMemoryResetPolicy::Value memoryPolicy,
                            typename CrossfadePolicy::Value fadePolicy, T rootsMagnitudeThresholdToUse,
                            bool spareFlagToUse)
        : filter(filterToOwn.release()),
          factorization(associationPolicy, sortingPolicy),
          memoryResetPolicy(memoryPolicy),
          crossfadePolicy(fadePolicy),
          rootsMagnitudeThreshold(rootsMagnitudeThresholdToUse),
          spareFlag(spareFlagToUse)
    {
        float const rate = filter->getSampleRate();
        crossfadeLength = toLength(std::ceil((double)rate * 10.0 / 1000.0));
        sampleRate = rate;
        gainSection.digitalNumerator[0] = T(1);
        for (int i = 0; i < N; ++i)
        {
            activeSections[i] = nullptr;
            inactiveSections[i] = nullptr;
        }
        factorize();
    }

    FilterFactorizerWrapper(FilterFactorizerWrapper const&) = delete;
    FilterFactorizerWrapper& operator=(FilterFactorizerWrapper const&) = delete;

    virtual ~FilterFactorizerWrapper() = default;

    //==============================================================================================
    // Processing

    /** Filters count samples; input and output may be the same array. A pending hand-over is
        factorised first (unless a crossfade is running). */
    void process(T const* input, T* output, int count)
    {
        checkHandOver();
        if (count <= 0)
            return;

        if (!crossfading)
        {
            runCascadeInGroups(activeSections, activeCount, input, output, count);
            return;
        }

        // Both cascades run block-wise over chunks on the stack, then mix sample by sample; the
        // arithmetic is the same as running them one sample at a time.
        beginCrossfadeIfStarting();
        T const step = crossfadeStep();
        T fresh[crossfadeChunk];
        T old[crossfadeChunk];
        for (int start = 0; start < count; start += crossfadeChunk)
        {
            int const n = std::min(crossfadeChunk, count - start);
            runCascade(activeSections, activeCount, input + start, fresh, n);
            runCascade(inactiveSections, inactiveCount, input + start, old, n);
            for (int i = 0; i < n; ++i)
                output[start + i] = mix(old[i], fresh[i], step);
        }
        if (crossfadePosition >= T(1))
            endCrossfade();
    }

    /** Filters one sample. */
    T process(T x)
    {
        checkHandOver();
        if (!crossfading)
            return runCascade(activeSections, activeCount, x);

        beginCrossfadeIfStarting();
        T const y = crossfadeSample(x, crossfadeStep());
        if (crossfadePosition >= T(1))
            endCrossfade();
        return y;
    }

    //==============================================================================================
    // Owner operations

    /** The wrapped filter, through which the owner changes its parameters. */
    FilterType& getFilter() { return *filter; }
    FilterType const& getFilter() const { return *filter; }

    /** Hands the filter's current analog coefficients (and rate) over; the next processing call
        re-factorises from them. */
    void updateCoefficients()
    {
        CoefficientSnapshot& snapshot = snapshots.getSpare();
        readFilter(snapshot);
        snapshots.publishSpare();
    }

    /** Changes the filter's rate, rescales the crossfade length so that its duration stays the
        same, and hands the coefficients over for the new rate. */
    void setSampleRate(float newRate)
    {
        filter->setSampleRate(newRate);
        crossfadeLength =
            toLength(std::ceil((double)crossfadeLength * 1000.0 / (double)sampleRate * (double)newRate / 1000.0));
        sampleRate = newRate;
        updateCoefficients();
    }

    /** Sets the crossfade duration in milliseconds at the current rate. */
    void setCrossfadeTime(float milliseconds)
    {
        crossfadeLength = toLength((double)std::ceil(sampleRate * milliseconds / 1000.0f));
    }

    void setFilterMemoryResetPolicy(typename FilterMemoryResetPolicy::Value policy) { memoryResetPolicy = policy; }
    void setCrossfadePolicy(typename CrossfadePolicy::Value policy) { crossfadePolicy = policy; }
    void setRootsMagnitudeThreshold(T threshold) { rootsMagnitudeThreshold = threshold; }

    /** Clears the memory of the running cascade (both cascades during a crossfade). A crossfade
        under way ends at once with the newest cascade, and a hand-over still waiting (or handed
        over before the next processing call) is taken by that call without one: after a reset
        the filter runs as it would had it always held the newest coefficients, whatever it faded
        through before, so a filter that played and one just built, set alike and both reset,
        give the same samples. A hand-over after that call crossfades as usual. The coefficients
        stay. */
    void resetMemory()
    {
        if (crossfading)
        {
            for (int k = 0; k < inactiveCount; ++k)
                if (inactiveSections[k] != nullptr)
                    inactiveSections[k]->resetMemory();
            endCrossfade();
        }
        settlesNextHandOver = true;
        for (int k = 0; k < activeCount; ++k)
            if (activeSections[k] != nullptr)
                activeSections[k]->resetMemory();
    }

    //==============================================================================================
    // State, for owners and diagnosis

    /** Sections of the running cascade, in processing order (0 when the filter has no poles and
        runs as the constant gain section). */
    int getNumActiveSections() const { return activeCount; }
    Section& getActiveSection(int index) { return *activeSections[index]; }
    Section const& getActiveSection(int index) const { return *activeSections[index]; }

    /** The sections of the previous cascade (the one faded out during a crossfade). */
    int getNumInactiveSections() const { return inactiveCount; }
    Section const& getInactiveSection(int index) const { return *inactiveSections[index]; }

    TZeroOrderFilter<T, Set> const& getGainSection() const { return gainSection; }

    bool isCrossfading() const { return crossfading; }
    T getCrossfadePosition() const { return crossfadePosition; }
    int getCrossfadeLength() const { return crossfadeLength; }
    float getSampleRate() const { return sampleRate; }
    T getRootsMagnitudeThreshold() const { return rootsMagnitudeThreshold; }
    typename FilterMemoryResetPolicy::Value getFilterMemoryResetPolicy() const { return memoryResetPolicy; }
    typename CrossfadePolicy::Value getCrossfadePolicy() const { return crossfadePolicy; }
    bool getSpareFlag() const { return spareFlag; }

    /** True while a hand-over waits for the next processing call (or for a crossfade to end). */
    bool isUpdatePending() const { return snapshots.hasPending(); }

    /** The coefficients the running cascade was built from. */
    CoefficientSnapshot const& getCurrentSnapshot() const { return snapshots.get(); }

    /** Roots, magnitudes and association of the latest factorisation. */
    Factorization const& getFactorization() const { return factorization; }

    /** What the latest memory transfer did. */
    FilterMemoryTransferReport const& getLastMemoryTransfer() const { return lastTransfer; }

    /** True when this processor runs the four-lane (AVX) copy of the packed cascade. */
    static bool wideSkewedSupported()
    {
#if TAVREL_FACTORIZER_WIDE_KERNEL
        return processorSupports(ProcessorFeature::AVX);
#else
        return false;
#endif
    }

    /** Lets the packed cascade use four-lane packs where the processor has them (the default) or
        keeps it to two; the samples are the same. Returns true when four-lane packs are in use.
        For tests and benchmarks. */
    bool setWidePacks(bool allow)
    {
        widePacks = allow && wideSkewedSupported();
        return widePacks;
    }

private:
    using Work = typename Factorization::Work;

    static constexpr int crossfadeChunk = 64;

    static int toLength(double samples)
    {
        if (!(samples >= 0.0))
            return 0;
        return samples >= (double)INT_MAX ? INT_MAX : (int)samples;
    }

    void readFilter(CoefficientSnapshot& snapshot) const
    {
        for (int k = 0; k <= N; ++k)
        {
            snapshot.coefficients[k] = filter->analogNumerator[k];
            snapshot.coefficients[N + 1 + k] = filter->analogDenominator[k];
        }
        snapshot.sampleRate = filter->getSampleRate();
    }

    /** The first factorisation: no comparison, no memory transfer, no crossfade. */
    void factorize()
    {
        CoefficientSnapshot initial;
        readFilter(initial);
        snapshots.initialize(initial);

        Work work;
        factorization.factorize(snapshots.get().coefficients, work);
        rebuildInactiveCascade(work);
        swapCascades();
        useGainSectionIfEmpty();
    }

    void checkHandOver()
    {
        if (!crossfading && snapshots.update())
        {
            updateFactorization();
            if (settlesNextHandOver)
                endCrossfade(); // from a reset's silence a fade would only delay the new cascade
        }
        settlesNextHandOver = false;
    }

    void updateFactorization()
    {
        CoefficientSnapshot const& snapshot = snapshots.get();
        Work work;
        factorization.findAndSortRoots(snapshot.coefficients, work);

        bool const mayCrossfade = crossfadePolicy != CrossfadePolicy::Never;
        if (factorization.updateZeroMagnitudes(work) >= rootsMagnitudeThreshold && mayCrossfade)
            crossfading = true;
        if (factorization.updatePoleMagnitudes(work) >= rootsMagnitudeThreshold && mayCrossfade)
            crossfading = true;

        factorization.associate(work);
        if (factorization.associationChanged() && mayCrossfade)
            crossfading = true;

        factorization.buildSections(work);
        rebuildInactiveCascade(work);

        if (memoryResetPolicy != FilterMemoryResetPolicy::Reset)
            lastTransfer = transferFilterMemory<N>(activeSections, activeCount, inactiveSections, inactiveCount);
        swapCascades();
        useGainSectionIfEmpty();
    }

    void rebuildInactiveCascade(Work& work)
    {
        updateInactiveFilters(work.numerators, work.denominators, work.sectionCount);
        normalizeFiltersGain(inactiveSections, inactiveCount, work.poleCount, snapshots.get().sampleRate);
    }

    /** Fills the inactive list with sections from the pools that the active cascade does not
        use, and gives them the section polynomials, zeroed memory and no digital coefficients. */
    void updateInactiveFilters(FixedOrderPolynomial<T, 2> const* numerators,
                               FixedOrderPolynomial<T, 2> const* denominators, int sectionCount)
    {
        for (int i = 0; i < N; ++i)
            inactiveSections[i] = nullptr;

        int built = 0;
        for (int b = 0; b < sectionCount && b < N; ++b)
        {
            Section* const section = !(denominators[b][2] == T(0)) ? takeFreeSection(secondOrderSections, N, built)
                                                                   : takeFreeSection(firstOrderSections, 2 * N, built);
            if (section == nullptr)
                break; // cannot happen: each pool outnumbers what two cascades can use

            section->resetCoefficients();
            section->resetMemory();
            int const numeratorDegree = std::min(degreeOf(numerators[b]), section->order);
            int const denominatorDegree = std::min(degreeOf(denominators[b]), section->order);
            for (int k = 0; k <= numeratorDegree; ++k)
                section->analogNumerator[k] = numerators[b][k];
            for (int k = 0; k <= denominatorDegree; ++k)
                section->analogDenominator[k] = denominators[b][k];
            inactiveSections[built++] = section;
        }
        inactiveCount = built;
    }

    template <typename Pool>
    Section* takeFreeSection(Pool* pool, int poolSize, int chosenSoFar) const
    {
        for (int p = 0; p < poolSize; ++p)
        {
            Section* const candidate = &pool[p];
            bool inUse = false;
            for (int k = 0; k < activeCount && !inUse; ++k)
                inUse = activeSections[k] == candidate;
            for (int k = 0; k < chosenSoFar && !inUse; ++k)
                inUse = inactiveSections[k] == candidate;
            if (!inUse)
                return candidate;
        }
        return nullptr;
    }

    static int degreeOf(FixedOrderPolynomial<T, 2> const& p)
    {
        if (!(p[2] == T(0)))
            return 2;
        if (!(p[1] == T(0)))
            return 1;
        return 0;
    }

    /** Gives every new section unit gain by its own estimate, then spreads the remaining overall
        gain over the sections in proportion to their orders (the first one carries the sign),
        and maps each to digital coefficients. */
    void normalizeFiltersGain(Section** sections, int count, int poleCount, float rate)
    {
        if (count <= 0)
            return;

        T e = T(1);
        T d = T(1);
        for (int i = 0; i < count; ++i)
        {
            Section& s = *sections[i];
            T const inverseGain = T(1) / s.getGain();
            for (int k = 0; k <= s.order; ++k)
                s.analogNumerator[k] = s.analogNumerator[k] * inverseGain;

            T lead = T(0);
            for (int k = s.order; k >= 0; --k)
                if (!(s.analogNumerator[k] == T(0)))
                {
                    lead = s.analogNumerator[k];
                    break;
                }
            e = e * lead;
            d = d * s.analogDenominator[s.order];
        }

        T const bLead = leadingCoefficient(factorization.zerosPolynomial);
        T const aLead = leadingCoefficient(factorization.polesPolynomial);
        T const remainingGain = (bLead / e) / (aLead / d);
        T const base = std::pow(std::fabs(remainingGain), T(1) / T(poleCount));

        for (int i = 0; i < count; ++i)
        {
            Section& s = *sections[i];
            double u = 1.0;
            for (int k = 0; k < s.order; ++k)
                u = u * (double)base;
            if (remainingGain < T(0) && i == 0)
                u = -u;
            for (int k = 0; k <= s.order; ++k)
                s.analogNumerator[k] = (T)((double)s.analogNumerator[k] * u);

            ZTransform::transform<T>(rate, s.analogDenominator, s.analogNumerator, s.digitalDenominator,
                                     s.digitalNumerator, s.order);
        }
    }

    static T leadingCoefficient(FixedOrderPolynomial<T, N> const& p)
    {
        for (int k = N; k >= 0; --k)
            if (!(p[k] == T(0)))
                return p[k];
        return T(0);
    }

    void swapCascades()
    {
        for (int i = 0; i < N; ++i)
            std::swap(activeSections[i], inactiveSections[i]);
        std::swap(activeCount, inactiveCount);
    }

    /** A filter without poles runs as the constant numerator[0]/denominator[0]. */
    void useGainSectionIfEmpty()
    {
        if (activeCount != 0)
            return;
        CoefficientSnapshot const& snapshot = snapshots.get();
        gainSection.digitalNumerator[0] = snapshot.numerator()[0] / snapshot.denominator()[0];
        activeSections[0] = &gainSection;
    }

    T runCascade(Section* const* sections, int count, T x)
    {
        if (count == 0)
            return gainSection.process(x);
        for (int k = 0; k < count; ++k)
            x = sections[k]->process(x);
        return x;
    }

    // Several sections of the cascade in one pass over the block, sample by sample: each
    // section's recursion runs beside the others' instead of after them. Each section's arithmetic and
    // memory are those of its own block form, so the samples are the same. Order: 1 for a
    // first-order section (b0·x + b1·x1 − a1·y1), 2 for a second-order one.
    struct SectionState
    {
        T b0, b1, b2, a1, a2, x1, x2, y1, y2;

        void load(Section const& s, int sectionOrder)
        {
            b0 = s.digitalNumerator[0];
            b1 = s.digitalNumerator[1];
            a1 = s.digitalDenominator[1];
            b2 = sectionOrder == 2 ? s.digitalNumerator[2] : T(0);
            a2 = sectionOrder == 2 ? s.digitalDenominator[2] : T(0);
            x1 = s.inputMemory[1];
            x2 = s.inputMemory[2];
            y1 = s.outputMemory[1];
            y2 = s.outputMemory[2];
        }

        void store(Section& s) const
        {
            s.inputMemory[1] = x1;
            s.inputMemory[2] = x2;
            s.outputMemory[1] = y1;
            s.outputMemory[2] = y2;
        }

        template <int SectionOrder>
        T step(T x)
        {
            T y;
            if constexpr (SectionOrder == 2)
                y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            else
                y = b0 * x + b1 * x1 - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    static constexpr int maxGroup = 4;

    // Up to four sections of the orders given, in one pass over the block.
    template <int... Orders>
    static void runGroup(Section* const* sections, T const* input, T* output, int n)
    {
        runGroup<Orders...>(sections, input, output, n, std::make_index_sequence<sizeof...(Orders)>{});
    }

    template <int... Orders, std::size_t... I>
    static void runGroup(Section* const* sections, T const* input, T* output, int n, std::index_sequence<I...>)
    {
        SectionState state[sizeof...(Orders)];
        (state[I].load(*sections[I], Orders), ...);
        for (int i = 0; i < n; ++i)
        {
            T x = input[i];
            ((x = state[I].template step<Orders>(x)), ...);
            output[i] = x;
        }
        (state[I].store(*sections[I]), ...);
    }

    // Picks the runGroup() instance for the orders of the next `size` sections.
    template <int... Orders>
    static void runGroupOfOrders(Section* const* sections, int const* orders, int size, T const* input, T* output,
                                 int n)
    {
        constexpr int have = static_cast<int>(sizeof...(Orders));
        if (have == size)
        {
            if constexpr (have > 0)
                runGroup<Orders...>(sections, input, output, n);
            return;
        }
        if constexpr (have < maxGroup)
        {
            if (orders[have] == 1)
                runGroupOfOrders<Orders..., 1>(sections, orders, size, input, output, n);
            else
                runGroupOfOrders<Orders..., 2>(sections, orders, size, input, output, n);
        }
    }

    // A cascade of the wrapper's own sections with each section a lane of packs (the first-order
    // ones in packs of their own, the second-order ones in theirs), section k running
    // 2·k samples behind the input: a section's input is the output its neighbour gave two steps
    // earlier, so one step of all sections waits only on each section's own recursion, never on
    // the section before it. Section k runs its first 2·(count − 1 − k) samples alone before the
    // packed steps (the lanes then stand on their diagonal) and its last 2·k after them, with the
    // per-sample step of the grouped passes. Each lane does its section's own arithmetic in its
    // own order, so the samples and memories are those of the sections run one after another. A
    // lane beyond the sections has zero coefficients and is never read. The packs have two lanes
    // (SSE2), or four where the processor has AVX: that copy is built for it with the target
    // attribute and everything it calls inlined into it, and does the same arithmetic lane by
    // lane (no fused operations), so both give the same samples.
    static constexpr int skewedLag = 2;
    static constexpr int skewedFirstOrderPacks = 5;
    static constexpr int skewedSecondOrderPacks = 3;
    static constexpr int skewedWideFirstOrderPacks = 3;
    static constexpr int skewedWideSecondOrderPacks = 2;

    static constexpr int skewedMinimumLength(int count)
    {
        return 4 * skewedLag * count;
    }

    /** Runs the cascade as runSkewed() when it suits (more of the wrapper's own sections in double
        than one grouped pass takes, a block long enough, the lanes within the packs there are);
        false otherwise. Up to four sections run faster as one grouped pass. */
    bool runSkewedIfSuited(Section* const* sections, int count, T const* input, T* output, int n) const
    {
        if constexpr (std::is_same<T, double>::value && Set != InstructionSet::Scalar)
        {
            if (count <= maxGroup || count > N || n < skewedMinimumLength(count))
                return false;
            int orders[N];
            int firstOrder = 0;
            for (int k = 0; k < count; ++k)
            {
                orders[k] = sectionOrder(sections[k]);
                if (orders[k] == 0)
                    return false;
                firstOrder += orders[k] == 1 ? 1 : 0;
            }
#if TAVREL_FACTORIZER_WIDE_KERNEL
            if (widePacks)
            {
                int const packs1 = (firstOrder + 3) / 4;
                int const packs2 = (count - firstOrder + 3) / 4;
                if (packs1 <= skewedWideFirstOrderPacks && packs2 <= skewedWideSecondOrderPacks)
                {
                    runSkewedOfPacks<4, 0, 0>(packs1, packs2, sections, orders, count, input, output, n);
                    return true;
                }
            }
#endif
            int const packs1 = (firstOrder + 1) / 2;
            int const packs2 = (count - firstOrder + 1) / 2;
            if (packs1 > skewedFirstOrderPacks || packs2 > skewedSecondOrderPacks)
                return false;
            runSkewedOfPacks<2, 0, 0>(packs1, packs2, sections, orders, count, input, output, n);
            return true;
        }
        return false;
    }

    // Picks the runSkewed() instance for the lane width and the numbers of packs.
    template <int W, int P1, int P2>
    static void runSkewedOfPacks(int packs1, int packs2, Section* const* sections, int const* orders, int count,
                                 T const* input, T* output, int n)
    {
        constexpr int most1 = W == 4 ? skewedWideFirstOrderPacks : skewedFirstOrderPacks;
        constexpr int most2 = W == 4 ? skewedWideSecondOrderPacks : skewedSecondOrderPacks;
        if constexpr (P1 < most1)
            if (packs1 > P1)
            {
                runSkewedOfPacks<W, P1 + 1, P2>(packs1, packs2, sections, orders, count, input, output, n);
                return;
            }
        if constexpr (P2 < most2)
            if (packs2 > P2)
            {
                runSkewedOfPacks<W, P1, P2 + 1>(packs1, packs2, sections, orders, count, input, output, n);
                return;
            }
        if constexpr (P1 + P2 > 0)
        {
#if TAVREL_FACTORIZER_WIDE_KERNEL
            if constexpr (W == 4)
            {
                runSkewedWide<P1, P2>(sections, orders, count, input, output, n);
                return;
            }
#endif
            if constexpr (W == 2)
                runSkewed<2, P1, P2>(sections, orders, count, input, output, n);
        }
    }

#if TAVREL_FACTORIZER_WIDE_KERNEL
    template <int P1, int P2>
    TAVREL_FACTORIZER_WIDE_FUNCTION static void runSkewedWide(Section* const* sections, int const* orders, int count,
                                                              T const* input, T* output, int n)
    {
        runSkewed<4, P1, P2>(sections, orders, count, input, output, n);
    }
#endif

    static T stepOfOrder(SectionState& s, int sectionOrder, T x)
    {
        return sectionOrder == 2 ? s.template step<2>(x) : s.template step<1>(x);
    }

    template <int W, int P1, int P2>
    static void runSkewed(Section* const* sections, int const* orders, int count, T const* input, T* output, int n)
    {
        typedef T Pack __attribute__((vector_size(W * sizeof(T))));
        constexpr int packs = P1 + P2;
        constexpr int lanes = W * packs;
        constexpr int inputSlot = lanes;          // the slot of the flat outputs that holds the input sample
        int const lead = skewedLag * (count - 1); // the packed steps start at this sample

        // Lanes 0 .. 2·P1 − 1 hold the first-order sections, the rest the second-order ones, each
        // in cascade order; source[l] is the slot lane l takes its input from.
        int laneOf[N];
        int source[lanes];
        SectionState state[N];
        SectionState laneState[lanes] = {};
        {
            int next1 = 0;
            int next2 = W * P1;
            for (int l = 0; l < lanes; ++l)
                source[l] = inputSlot;
            for (int k = 0; k < count; ++k)
            {
                state[k].load(*sections[k], orders[k]);
                laneOf[k] = orders[k] == 1 ? next1++ : next2++;
                source[laneOf[k]] = k == 0 ? inputSlot : laneOf[k - 1];
            }
        }

        // Section k alone over samples 0 .. lead − 2·k − 1, each from its neighbour's outputs.
        T ahead[N][skewedLag * N];
        for (int k = 0; k + 1 < count; ++k)
            for (int i = 0; i < lead - skewedLag * k; ++i)
                ahead[k][i] = stepOfOrder(state[k], orders[k], k == 0 ? input[i] : ahead[k - 1][i]);

        for (int k = 0; k < count; ++k)
            laneState[laneOf[k]] = state[k];
        Pack b0[packs], b1[packs], b2[packs], a1[packs], a2[packs], x1[packs], x2[packs], y1[packs], y2[packs];
        for (int p = 0; p < packs; ++p)
            for (int j = 0; j < W; ++j)
            {
                SectionState const& s = laneState[W * p + j];
                b0[p][j] = s.b0;
                b1[p][j] = s.b1;
                b2[p][j] = s.b2;
                a1[p][j] = s.a1;
                a2[p][j] = s.a2;
                x1[p][j] = s.x1;
                x2[p][j] = s.x2;
                y1[p][j] = s.y1;
                y2[p][j] = s.y2;
            }

        // Step t: section k takes sample t − 2·k. Its input is its neighbour's output for that
        // sample, given two steps ago (the neighbour's y2). The outputs of the last two steps are
        // kept in two rows of slots, step t reading and then overwriting row t mod 2, so that a
        // slot is read two steps after it was written, not right after.
        int const outputLane = laneOf[count - 1];
        constexpr int row = lanes + W;
        alignas(32) T flat[2 * row];
        for (int p = 0; p < packs; ++p)
        {
            std::memcpy(flat + (lead & 1) * row + W * p, &y2[p], sizeof(Pack));
            std::memcpy(flat + ((lead + 1) & 1) * row + W * p, &y1[p], sizeof(Pack));
        }
        for (int t = lead; t < n; ++t)
        {
            T* const slots = flat + (t & 1) * row;
            slots[inputSlot] = input[t];
            Pack x[packs];
            for (int p = 0; p < packs; ++p)
            {
                Pack v = {};
                for (int j = 0; j < W; ++j)
                    v[j] = slots[source[W * p + j]];
                x[p] = v;
            }
            for (int p = 0; p < P1; ++p)
            {
                Pack const y = b0[p] * x[p] + b1[p] * x1[p] - a1[p] * y1[p];
                x2[p] = x1[p];
                x1[p] = x[p];
                y2[p] = y1[p];
                y1[p] = y;
            }
            for (int p = P1; p < packs; ++p)
            {
                Pack const y = b0[p] * x[p] + b1[p] * x1[p] + b2[p] * x2[p] - a1[p] * y1[p] - a2[p] * y2[p];
                x2[p] = x1[p];
                x1[p] = x[p];
                y2[p] = y1[p];
                y1[p] = y;
            }
            for (int p = 0; p < packs; ++p)
                std::memcpy(slots + W * p, &y1[p], sizeof(Pack));
            output[t - lead] = y1[outputLane / W][outputLane % W];
        }

        // Section k's last 2·k samples, from its neighbour's last two packed outputs (its y2 and
        // y1 as the packed steps left them) and then from the neighbour's own last samples.
        T lastTwo[N][2];
        for (int k = 0; k < count; ++k)
        {
            SectionState& s = state[k];
            int const p = laneOf[k] / W;
            int const j = laneOf[k] % W;
            s.x1 = x1[p][j];
            s.x2 = x2[p][j];
            s.y1 = y1[p][j];
            s.y2 = y2[p][j];
            lastTwo[k][0] = s.y2;
            lastTwo[k][1] = s.y1;
        }
        T behind[N][skewedLag * N];
        for (int k = 1; k < count; ++k)
        {
            int const length = skewedLag * k;
            for (int i = 0; i < length; ++i)
            {
                T const x = i < skewedLag ? lastTwo[k - 1][i] : behind[k - 1][i - skewedLag];
                T const y = stepOfOrder(state[k], orders[k], x);
                if (k + 1 < count)
                    behind[k][i] = y;
                else
                    output[n - length + i] = y;
            }
        }

        for (int k = 0; k < count; ++k)
            state[k].store(*sections[k]);
    }

    /** 1 or 2 for one of the wrapper's own first- or second-order sections, 0 otherwise. */
    int sectionOrder(Section const* s) const
    {
        if (s >= firstOrderSections && s < firstOrderSections + 2 * N)
            return 1;
        if (s >= secondOrderSections && s < secondOrderSections + N)
            return 2;
        return 0;
    }

    // runCascade() with all of the wrapper's own sections as lanes of packs in one pass where that
    // suits (runSkewed()), otherwise taken up to four at a time.
    void runCascadeInGroups(Section* const* sections, int count, T const* input, T* output, int n)
    {
        if (count < 2)
        {
            runCascade(sections, count, input, output, n);
            return;
        }
        if (runSkewedIfSuited(sections, count, input, output, n))
            return;
        T const* from = input;
        int k = 0;
        while (k < count)
        {
            int orders[maxGroup];
            int size = 0;
            // The sections left are shared out evenly over the fewest passes of up to four (nine
            // go as three, three and three, not four, four and one).
            int const left = count - k;
            int const passes = (left + maxGroup - 1) / maxGroup;
            int const limit = (left + passes - 1) / passes;
            while (size < limit && k + size < count && (orders[size] = sectionOrder(sections[k + size])) != 0)
                ++size;
            if (size < 2)
            {
                sections[k]->process(from, output, n);
                ++k;
            }
            else
            {
                runGroupOfOrders<>(sections + k, orders, size, from, output, n);
                k += size;
            }
            from = output;
        }
    }

    void runCascade(Section* const* sections, int count, T const* input, T* output, int n)
    {
        if (count == 0)
        {
            gainSection.process(input, output, n);
            return;
        }
        sections[0]->process(input, output, n);
        for (int k = 1; k < count; ++k)
            sections[k]->process(output, output, n);
    }

    T crossfadeStep() const
    {
        return T(1) / T(std::max(1, crossfadeLength));
    }

    void beginCrossfadeIfStarting()
    {
        if (crossfadePosition == T(0) && memoryResetPolicy == FilterMemoryResetPolicy::InheritAndClearOnCrossfade)
            for (int k = 0; k < activeCount; ++k)
                activeSections[k]->resetMemory();
    }

    T crossfadeSample(T x, T step)
    {
        T const fresh = runCascade(activeSections, activeCount, x);
        T const old = runCascade(inactiveSections, inactiveCount, x);
        return mix(old, fresh, step);
    }

    /** old·(1 − l) + fresh·l at the current position l (curved: l/(9 − 8·l)), then one step on. */
    T mix(T old, T fresh, T step)
    {
        T l = crossfadePosition;
        if (crossfadePolicy == CrossfadePolicy::Curved)
            l = l / (T(9) - T(8) * l);
        crossfadePosition = std::min(T(1), crossfadePosition + step);
        return old * (T(1) - l) + fresh * l;
    }

    void endCrossfade()
    {
        crossfading = false;
        crossfadePosition = T(0);
    }

    std::unique_ptr<FilterType> filter;
    TZeroOrderFilter<T, Set> gainSection;
    TBilinearFilterExtended<T, Set> firstOrderSections[2 * N];
    TBiquadraticFilter<T, Set> secondOrderSections[N];
    int activeCount = 0;
    int inactiveCount = 0;
    Section* activeSections[N];
    Section* inactiveSections[N];
    Factorization factorization;
    bool crossfading = false;
    bool widePacks = wideSkewedSupported(); // four-lane packs in the packed cascade
    bool settlesNextHandOver = false;       // set by a reset, until the next processing call
    typename FilterMemoryResetPolicy::Value memoryResetPolicy;
    typename CrossfadePolicy::Value crossfadePolicy;
    int crossfadeLength = 0;
    float sampleRate = 0.0f;
    T rootsMagnitudeThreshold;
    T crossfadePosition = T(0);
    bool spareFlag;
    ConcurrentObject<CoefficientSnapshot> snapshots;
    FilterMemoryTransferReport lastTransfer;
};

} // namespace Tavrel
