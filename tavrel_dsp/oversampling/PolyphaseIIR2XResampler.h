#pragma once

#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/factorizer/IIRFilterAnalyzer.h"
#include "tavrel_dsp/factorizer/Polynomial.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The four-lane copy of the stereo pass: built with the target attribute and everything it calls
// inlined into it (flatten), so no function built for AVX is ever shared with baseline code; it
// takes and returns no pack.
#define TAVREL_OVERSAMPLING_WIDE_KERNEL 1
#define TAVREL_OVERSAMPLING_WIDE_FUNCTION __attribute__((target("avx"), flatten))
#else
#define TAVREL_OVERSAMPLING_WIDE_KERNEL 0
#endif

namespace Tavrel
{

namespace PolyphaseIIRDetail
{

/** Two lanes of T, lane 0 for branch A and lane 1 for branch B of a half-band stage.

    The vector variants use the compiler's two-lane vector type (one SSE register for doubles); the
    scalar variant spells the same arithmetic out lane by lane. Both give bit-identical results: every
    lane sees the same IEEE operations in the same order. */
template <typename T, InstructionSet Set>
struct LanePair;

template <typename T>
struct LanePair<T, InstructionSet::Scalar>
{
    struct Type
    {
        T lane[2];
    };

    static Type make(T a, T b) { return Type{{a, b}}; }
    static Type broadcast(T x) { return Type{{x, x}}; }
    static T get(Type const& v, int i) { return v.lane[i]; }

    /** y = (x − y1)·c + x1, lane by lane. */
    static Type allPass(Type const& x, Type const& x1, Type const& y1, Type const& c)
    {
        return Type{
            {(x.lane[0] - y1.lane[0]) * c.lane[0] + x1.lane[0], (x.lane[1] - y1.lane[1]) * c.lane[1] + x1.lane[1]}};
    }

    static Type scale(Type const& v, T s) { return Type{{v.lane[0] * s, v.lane[1] * s}}; }
};

template <typename T>
struct VectorLanePair
{
    typedef T Type __attribute__((vector_size(2 * sizeof(T))));

    static Type make(T a, T b) { return Type{a, b}; }
    static Type broadcast(T x) { return Type{x, x}; }
    static T get(Type const& v, int i) { return v[i]; }
    static Type allPass(Type const& x, Type const& x1, Type const& y1, Type const& c) { return (x - y1) * c + x1; }
    static Type scale(Type const& v, T s) { return v * broadcast(s); }
};

template <typename T>
struct LanePair<T, InstructionSet::SSE> : VectorLanePair<T>
{};

// Two branches fill half an AVX register; the wide variant keeps the same two-lane layout (with
// its wider buffer alignment), so its results equal the other variants'.
template <typename T>
struct LanePair<T, InstructionSet::AVX> : VectorLanePair<T>
{};

/** Whether the processor runs AVX instructions (the four-lane stereo passes). */
inline bool processorHasAvx()
{
#if TAVREL_OVERSAMPLING_WIDE_KERNEL
    return processorSupports(ProcessorFeature::AVX);
#else
    return false;
#endif
}

/** Buffers and state arrays are aligned at least to 16 bytes and to the variant's vector width. */
template <InstructionSet Set>
constexpr std::size_t bufferAlignment()
{
    return vectorAlignment(Set) > 16 ? vectorAlignment(Set) : 16;
}

} // namespace PolyphaseIIRDetail

/** What every 2x stage shares: its delay, in samples of the stage's higher rate, which the
    oversampler reports as latency. */
template <typename T>
class BasePolyphaseIIR2XResampler
{
public:
    /** Computes the latency from the branch coefficients a[0 .. n−1] and b[0 .. n−1]: the phase delay
        of the expanded high-rate filter at the normalised frequency 10⁻⁴. Allocates (design time). */
    BasePolyphaseIIR2XResampler(T const* a, T const* b, int n)
    {
        int const size = 4 * n + 2;
        std::vector<T> den(static_cast<std::size_t>(size));
        std::vector<T> num(static_cast<std::size_t>(size));
        getExpandedFilterCoefficients(n, a, b, den.data(), num.data());

        T const frequency = T(1e-4);
        ComplexNumber<T> const h =
            IIRFilterAnalyzer::getDiscreteTimeFrequencyResponse<T>(den.data(), num.data(), size - 1, frequency, T(1));
        T const pi = T(3.14159265358979323846264338327950288);
        latency = static_cast<float>(-std::atan2(h.im, h.re) / (T(2) * pi * frequency));
    }

    virtual ~BasePolyphaseIIR2XResampler() = default;

    BasePolyphaseIIR2XResampler(BasePolyphaseIIR2XResampler const&) = delete;
    BasePolyphaseIIR2XResampler& operator=(BasePolyphaseIIR2XResampler const&) = delete;

    /** The stage's delay in samples of its higher rate. */
    float getLatency() const noexcept { return latency; }

    /** The high-rate transfer function H(z) = A0(z²) + z⁻¹·A1(z²) as N(z)/G(z) in ascending powers of
        z⁻¹, each with 4n + 2 coefficients: num = N/G[0] and den = G/G[0] (den[0] = 1), where
        N = P0·Q1 + z⁻¹·P1·Q0 and G = Q0·Q1 with P0 = Π(a[i] + z⁻²), Q0 = Π(1 + a[i]·z⁻²),
        P1 = Π(b[i] + z⁻²) and Q1 = (1 + 0·z⁻¹)·Π(1 + b[i]·z⁻²). */
    void getExpandedFilterCoefficients(int n, T const* a, T const* b, T* den, T* num) const
    {
        Polynomial<T> p0 = Polynomial<T>::unity();
        Polynomial<T> q0 = Polynomial<T>::unity();
        Polynomial<T> p1 = Polynomial<T>::unity();
        Polynomial<T> q1(1); // 1 + 0·z⁻¹: lifts Q0·Q1 to the order of N
        q1[0] = T(1);

        for (int i = 0; i < n; ++i)
        {
            Polynomial<T> section(2);
            section[0] = a[i];
            section[2] = T(1);
            p0 *= section;

            section[0] = T(1);
            section[2] = a[i];
            q0 *= section;

            section[0] = b[i];
            section[2] = T(1);
            p1 *= section;

            section[0] = T(1);
            section[2] = b[i];
            q1 *= section;
        }

        Polynomial<T> delay(1); // z⁻¹
        delay[1] = T(1);

        Polynomial<T> even = p0;
        even *= q1;
        Polynomial<T> odd = delay;
        odd *= p1;
        odd *= q0;
        Polynomial<T> const numerator = even + odd;
        Polynomial<T> denominator = q0;
        denominator *= q1;

        int const size = 4 * n + 2;
        T const g0 = denominator[0];
        for (int i = 0; i < size; ++i)
        {
            num[i] = (i <= numerator.getDegree() ? numerator[i] : T(0)) / g0;
            den[i] = (i <= denominator.getDegree() ? denominator[i] : T(0)) / g0;
        }
    }

protected:
    float latency = 0.0f;
};

/** One 2x half-band stage: two branches of n first-order all-pass sections, run as the two lanes
    of one pair, with separate memories for a left and a right channel.

    Section i of branch A uses a[i], of branch B b[i]: y = (x − y1)·c + x1 per lane, where x1 and
    y1 are the section's previous input and output. Each pair goes through the sections (up to
    eight of them in one pass over the block) before the next pair enters, so that the sections'
    recursions run side by side; every section does exactly the arithmetic it would do alone over
    the whole block. Stereo blocks run both channels as the lanes of four-lane packs where the
    processor has AVX (runWideStereo()), with the same samples. The up- and downsampler differ only
    in how samples enter and leave the lanes. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class PolyphaseIIR2XResampler : public BasePolyphaseIIR2XResampler<T>
{
protected:
    using Lanes = PolyphaseIIRDetail::LanePair<T, Set>;
    using Pair = typename Lanes::Type;
    static_assert(sizeof(Pair) == 2 * sizeof(T), "a lane pair is two packed samples");
    static constexpr std::size_t alignment = PolyphaseIIRDetail::bufferAlignment<Set>();

public:
    /** Channel selectors of the state: the left memories also serve a mono signal. */
    enum Channel
    {
        left = 0,
        right = 1
    };

    /** Interleaves a and b (n ≥ 1 coefficients each) into the section pairs and zeroes the state. */
    PolyphaseIIR2XResampler(T const* a, T const* b, int numSections)
        : BasePolyphaseIIR2XResampler<T>(a, b, numSections),
          n(numSections)
    {
        assert(numSections >= 1);
        coefficients = AlignedMemory::allocate<Pair, alignment>(n);
        leftInputMemory = AlignedMemory::allocate<Pair, alignment>(n);
        leftOutputMemory = AlignedMemory::allocate<Pair, alignment>(n);
        rightInputMemory = AlignedMemory::allocate<Pair, alignment>(n);
        rightOutputMemory = AlignedMemory::allocate<Pair, alignment>(n);
        for (int i = 0; i < n; ++i)
            coefficients[i] = Lanes::make(a[i], b[i]);
        wideStereo = wideStereoSupported();
    }

    ~PolyphaseIIR2XResampler() override
    {
        AlignedMemory::release<alignment>(coefficients);
        AlignedMemory::release<alignment>(leftInputMemory);
        AlignedMemory::release<alignment>(leftOutputMemory);
        AlignedMemory::release<alignment>(rightInputMemory);
        AlignedMemory::release<alignment>(rightOutputMemory);
    }

    /** Zeroes the memories of both channels. */
    virtual void resetMemory()
    {
        clear(leftInputMemory);
        clear(leftOutputMemory);
        clear(rightInputMemory);
        clear(rightOutputMemory);
    }

    /** Zeroes the coefficients (every section then outputs its previous input). */
    virtual void resetCoeffs() { clear(coefficients); }

    /** The stage needs no block-sized storage of its own. */
    virtual void setBlockSize(int) {}

    int getNumSections() const noexcept { return n; }

    /** Branch A's (lane 0) or B's (lane 1) coefficient of section i. */
    T getCoefficient(int section, int lane) const { return Lanes::get(coefficients[section], lane); }

    /** True when stereo blocks run both channels as the lanes of four-lane packs (double samples,
        a vector variant, a processor with AVX); the samples are the same either way. */
    static bool wideStereoSupported()
    {
        return std::is_same<T, double>::value && Set != InstructionSet::Scalar && PolyphaseIIRDetail::processorHasAvx();
    }

    /** Keeps stereo blocks in two-lane packs (false) or lets them use four-lane ones where the
        processor has them (true, the default). Returns whether four-lane packs are in use. */
    bool setWideStereo(bool allow)
    {
        wideStereo = allow && wideStereoSupported();
        return wideStereo;
    }

protected:
    Pair* inputMemory(int channel) const { return channel == right ? rightInputMemory : leftInputMemory; }
    Pair* outputMemory(int channel) const { return channel == right ? rightOutputMemory : leftOutputMemory; }

    static Pair load(T const* p)
    {
        Pair v;
        std::memcpy(&v, p, sizeof(Pair));
        return v;
    }

    static void store(T* p, Pair const& v) { std::memcpy(p, &v, sizeof(Pair)); }

    /** The most sections that one pass over a block runs side by side, for one channel and for
        both (whose recursions are twice as many to keep in registers). */
    static constexpr int maxSectionsPerPass = 8;
    static constexpr int maxSectionsPerStereoPass = 4;

    /** Runs every section of one channel over `count` ≥ 1 pairs. The sections go in passes of up
        to maxSectionsPerPass: within a pass each pair goes through all of its sections before the
        next pair enters (a full pass of eight in groups, each a pair behind the one before it:
        runGroupedPass()), so their recursions run beside each other instead of one block after
        another. The first pass takes pair k from source(k), every later one from data (lane 0 at
        even indices, lane 1 at odd ones); every pass but the last stores its output there, the
        last hands pair k's output to sink(k, y). */
    template <typename Source, typename Sink>
    void runSections(T* data, int count, int channel, Source& source, Sink& sink)
    {
        auto fromData = [data](int k) { return load(data + 2 * k); };
        auto toData = [data](int k, Pair const& y) { store(data + 2 * k, y); };
        for (int first = 0; first < n; first += maxSectionsPerPass)
        {
            int const size = std::min(maxSectionsPerPass, n - first);
            bool const fromSource = first == 0;
            bool const toSink = first + size == n;
            if (fromSource && toSink)
                runPassOfSize(size, first, channel, count, source, sink);
            else if (fromSource)
                runPassOfSize(size, first, channel, count, source, toData);
            else if (toSink)
                runPassOfSize(size, first, channel, count, fromData, sink);
            else
                runPassOfSize(size, first, channel, count, fromData, toData);
        }
    }

    /** runSections() for both channels in the same passes, the left memories for dataL and the
        right ones for dataR: source(k, xL, xR) gives pair k of each, sink(k, yL, yR) takes them.
        Each channel sees exactly the arithmetic of runSections(). */
    template <typename Source, typename Sink>
    void runSectionsStereo(T* dataL, T* dataR, int count, Source& source, Sink& sink)
    {
        auto fromData = [dataL, dataR](int k, Pair& xL, Pair& xR) {
            xL = load(dataL + 2 * k);
            xR = load(dataR + 2 * k);
        };
        auto toData = [dataL, dataR](int k, Pair const& yL, Pair const& yR) {
            store(dataL + 2 * k, yL);
            store(dataR + 2 * k, yR);
        };
        for (int first = 0; first < n; first += maxSectionsPerStereoPass)
        {
            int const size = std::min(maxSectionsPerStereoPass, n - first);
            bool const fromSource = first == 0;
            bool const toSink = first + size == n;
            if (fromSource && toSink)
                runStereoPassOfSize(size, first, count, source, sink);
            else if (fromSource)
                runStereoPassOfSize(size, first, count, source, toData);
            else if (toSink)
                runStereoPassOfSize(size, first, count, fromData, sink);
            else
                runStereoPassOfSize(size, first, count, fromData, toData);
        }
    }

    static constexpr int maxWideStereoSections = 8;

    // Both channels of a stereo block through every section (n ≤ maxWideStereoSections) in one
    // pass of four-lane packs {left A, left B, right A, right B}: each lane does the arithmetic of
    // its channel's pair lane, in the same order, so the samples are those of runSectionsStereo().
    // Down: pair k of in enters, outL/outR[k] = ½·A(k) + ½·B(k − 1); up: in[k] enters both
    // branches, out[2k], out[2k + 1] = A(k), B(k).
    template <bool Down>
    void runWideStereo(T const* inL, T const* inR, T* outL, T* outR, int count)
    {
#if TAVREL_OVERSAMPLING_WIDE_KERNEL
        if constexpr (std::is_same<T, double>::value && Set != InstructionSet::Scalar)
        {
            // The kernel reads and writes plain copies of the packs.
            constexpr int most = 2 * maxWideStereoSections;
            auto const bytes = sizeof(Pair) * static_cast<std::size_t>(n);
            T c[most];
            T memory[4][most];
            Pair* const memories[4] = {leftInputMemory, leftOutputMemory, rightInputMemory, rightOutputMemory};
            std::memcpy(c, coefficients, bytes);
            for (int m = 0; m < 4; ++m)
                std::memcpy(memory[m], memories[m], bytes);
            T* const mem[4] = {memory[0], memory[1], memory[2], memory[3]};
            runWideOfSize<Down>(c, mem, inL, inR, outL, outR, count);
            for (int m = 0; m < 4; ++m)
                std::memcpy(memories[m], memory[m], bytes);
        }
#endif
    }

#if TAVREL_OVERSAMPLING_WIDE_KERNEL
    template <bool Down>
    void runWideOfSize(T const* c, T* const* mem, T const* inL, T const* inR, T* outL, T* outR, int count)
    {
        switch (n)
        {
            case 1:
                return runWide<1, Down>(c, mem, inL, inR, outL, outR, count);
            case 2:
                return runWide<2, Down>(c, mem, inL, inR, outL, outR, count);
            case 3:
                return runWide<3, Down>(c, mem, inL, inR, outL, outR, count);
            case 4:
                return runWide<4, Down>(c, mem, inL, inR, outL, outR, count);
            case 5:
                return runWide<5, Down>(c, mem, inL, inR, outL, outR, count);
            case 6:
                return runWide<6, Down>(c, mem, inL, inR, outL, outR, count);
            case 7:
                return runWide<7, Down>(c, mem, inL, inR, outL, outR, count);
            default:
                return runWide<8, Down>(c, mem, inL, inR, outL, outR, count);
        }
    }
#endif

    int n = 0;
    bool wideStereo = false;
    Pair* coefficients = nullptr;
    Pair* leftInputMemory = nullptr;
    Pair* leftOutputMemory = nullptr;
    Pair* rightInputMemory = nullptr;
    Pair* rightOutputMemory = nullptr;

private:
#if TAVREL_OVERSAMPLING_WIDE_KERNEL
    template <int N, bool Down>
    TAVREL_OVERSAMPLING_WIDE_FUNCTION static void runWide(T const* c, T* const* mem, T const* inL, T const* inR,
                                                          T* outL, T* outR, int count)
    {
        typedef T Quad __attribute__((vector_size(4 * sizeof(T))));
        T* const xmL = mem[0];
        T* const ymL = mem[1];
        T* const xmR = mem[2];
        T* const ymR = mem[3];
        Quad cq[N];
        Quad y1[N];
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i)
        {
            cq[i] = Quad{c[2 * i], c[2 * i + 1], c[2 * i], c[2 * i + 1]};
            y1[i] = Quad{ymL[2 * i], ymL[2 * i + 1], ymR[2 * i], ymR[2 * i + 1]};
        }
        T const half = T(0.5);
        Quad const halves = {half, half, half, half};
        T previousBL = ymL[2 * N - 1] * half;
        T previousBR = ymR[2 * N - 1] * half;
        auto source = [&](int k, Quad& x) {
            if constexpr (Down)
                x = Quad{inL[2 * k], inL[2 * k + 1], inR[2 * k], inR[2 * k + 1]};
            else
                x = Quad{inL[k], inL[k], inR[k], inR[k]};
        };
        auto sink = [&](int k, Quad const& y) {
            if constexpr (Down)
            {
                Quad const scaled = y * halves;
                outL[k] = scaled[0] + previousBL;
                outR[k] = scaled[2] + previousBR;
                previousBL = scaled[1];
                previousBR = scaled[3];
            }
            else
            {
                outL[2 * k] = y[0];
                outL[2 * k + 1] = y[1];
                outR[2 * k] = y[2];
                outR[2 * k + 1] = y[3];
            }
        };

        // The sections in groups, each group a pair behind the one before it (as runGroupedPass()
        // does for one channel); each section's previous input is the previous output of the
        // section before it, which the memories keep equal to its input's memory.
        constexpr int size = N == 8 ? 2 : N; // sections a group
        constexpr int groups = N / size;
        Quad x1[groups];
        Quad held[groups] = {};
#pragma GCC unroll 8
        for (int g = 0; g < groups; ++g)
        {
            int const i = g * size;
            x1[g] = Quad{xmL[2 * i], xmL[2 * i + 1], xmR[2 * i], xmR[2 * i + 1]};
        }
        auto step = [&](int t, bool edge) {
#pragma GCC unroll 8
            for (int r = 0; r < groups; ++r)
            {
                int const g = groups - 1 - r;
                int const k = t - g;
                if (edge && (k < 0 || k >= count))
                    continue;
                Quad x = held[g];
                if (g == 0)
                    source(k, x);
                Quad v = x;
                Quad p = x1[g];
#pragma GCC unroll 8
                for (int j = 0; j < size; ++j)
                {
                    int const i = g * size + j;
                    Quad const y = (v - y1[i]) * cq[i] + p;
                    p = y1[i];
                    y1[i] = y;
                    v = y;
                }
                x1[g] = x;
                if (g + 1 < groups)
                    held[g + 1 < groups ? g + 1 : 0] = v;
                else
                    sink(k, v);
            }
        };
        int const edge = std::min(groups - 1, count);
        int t = 0;
        for (; t < edge; ++t)
            step(t, true);
        for (; t < count; ++t)
            step(t, false);
        for (; t < count + groups - 1; ++t)
            step(t, true);

#pragma GCC unroll 8
        for (int i = 0; i < N; ++i)
        {
            Quad const previousInput = i == 0 ? x1[0] : y1[i == 0 ? 0 : i - 1];
            xmL[2 * i] = previousInput[0];
            xmL[2 * i + 1] = previousInput[1];
            xmR[2 * i] = previousInput[2];
            xmR[2 * i + 1] = previousInput[3];
            ymL[2 * i] = y1[i][0];
            ymL[2 * i + 1] = y1[i][1];
            ymR[2 * i] = y1[i][2];
            ymR[2 * i + 1] = y1[i][3];
        }
    }
#endif

    // A section's step inside a pass, for the first pair of a block: v goes from the section's
    // input to its output, with the previous input x1 from the section's memory.
    static void enter(Pair& v, Pair const& x1, Pair& y1, Pair const& c)
    {
        Pair const y = Lanes::allPass(v, x1, y1, c);
        y1 = y;
        v = y;
    }

    // The same for later pairs: a section's previous input is the previous output of the section
    // before it, which p carries from section to section.
    static void advance(Pair& v, Pair& p, Pair& y1, Pair const& c)
    {
        Pair const y = Lanes::allPass(v, p, y1, c);
        p = y1;
        y1 = y;
        v = y;
    }

    // Sections first .. first + sizeof...(I) − 1 of one channel in one pass over `count` ≥ 1 pairs.
    template <typename Source, typename Sink, std::size_t... I>
    void runPass(int first, int channel, int count, Source& source, Sink& sink, std::index_sequence<I...>)
    {
        constexpr int size = static_cast<int>(sizeof...(I));
        Pair* const xm = inputMemory(channel) + first;
        Pair* const ym = outputMemory(channel) + first;
        Pair const c[size] = {coefficients[first + static_cast<int>(I)]...};
        Pair y1[size] = {ym[I]...};

        Pair x = source(0);
        Pair v = x;
        (enter(v, xm[I], y1[I], c[I]), ...);
        sink(0, v);
        Pair x1 = x;
        for (int k = 1; k < count; ++k)
        {
            x = source(k);
            v = x;
            Pair p = x1;
            (advance(v, p, y1[I], c[I]), ...);
            sink(k, v);
            x1 = x;
        }

        xm[0] = x1;
        for (int g = 1; g < size; ++g)
            xm[g] = y1[g - 1];
        for (int g = 0; g < size; ++g)
            ym[g] = y1[g];
    }

    // runPass() with the sections in groups of consecutive sections, each group one pair behind
    // the group before it: a step takes pair t through group 0, pair t − 1 through group 1 and so
    // on, each group from what the group before it gave at the step before, so the groups of one
    // step do not wait on each other and the chain the processor has to look through to overlap
    // one step with the next is one group long. The steps at the block's edges run only the groups
    // that hold a pair of the block. Every section does the arithmetic of runPass() in its order.
    template <int... Sizes>
    struct Groups
    {
        static constexpr int count = static_cast<int>(sizeof...(Sizes));
        static constexpr int sizes[sizeof...(Sizes)] = {Sizes...};
        static constexpr int start(int g)
        {
            int s = 0;
            for (int i = 0; i < g; ++i)
                s += sizes[i];
            return s;
        }
        static constexpr int sections = (Sizes + ... + 0);
    };

    // A full pass of one channel (eight sections) runs in four groups of two: shorter groups
    // leave the recursions more room, but each group boundary holds two more pairs in registers,
    // and one section a group no longer fits them.
    using EightSectionGroups = Groups<2, 2, 2, 2>;

    template <typename G, int g, std::size_t... I>
    static void groupStep(Pair& v, Pair& p, Pair* y1, Pair const* c, std::index_sequence<I...>)
    {
        constexpr int s0 = G::start(g);
        (advance(v, p, y1[s0 + static_cast<int>(I)], c[s0 + static_cast<int>(I)]), ...);
    }

    // Group g at step t, if its pair t − g is in the block (always, when Edge is false).
    template <typename G, int g, bool Edge, typename Source, typename Sink>
    static void runGroup(int t, int count, Source& source, Sink& sink, Pair* held, Pair* x1, Pair* y1, Pair const* c)
    {
        int const k = t - g;
        if (Edge && (k < 0 || k >= count))
            return;
        Pair const x = g == 0 ? source(k) : held[g];
        Pair v = x;
        Pair p = x1[g];
        groupStep<G, g>(v, p, y1, c, std::make_index_sequence<G::sizes[g]>{});
        x1[g] = x;
        if constexpr (g + 1 < G::count)
            held[g + 1] = v;
        else
            sink(k, v);
    }

    template <typename G, bool Edge, typename Source, typename Sink, std::size_t... R>
    static void groupsStep(int t, int count, Source& source, Sink& sink, Pair* held, Pair* x1, Pair* y1, Pair const* c,
                           std::index_sequence<R...>)
    {
        (runGroup<G, G::count - 1 - static_cast<int>(R), Edge>(t, count, source, sink, held, x1, y1, c), ...);
    }

    template <typename G, typename Source, typename Sink, std::size_t... I, std::size_t... J>
    void runGroupedPass(int first, int channel, int count, Source& source, Sink& sink, std::index_sequence<I...>,
                        std::index_sequence<J...>)
    {
        constexpr int size = G::sections;
        Pair* const xm = inputMemory(channel) + first;
        Pair* const ym = outputMemory(channel) + first;
        Pair const c[size] = {coefficients[first + static_cast<int>(I)]...};
        Pair y1[size] = {ym[I]...};
        // A group's first section's previous input; the other sections' are the previous outputs of
        // the sections before them, which the memories keep equal to their inputs' memories.
        Pair x1[G::count] = {xm[G::start(static_cast<int>(J))]...};
        Pair held[G::count] = {};
        using Steps = std::make_index_sequence<G::count>;
        int const edge = std::min(G::count - 1, count);
        int t = 0;
        for (; t < edge; ++t)
            groupsStep<G, true>(t, count, source, sink, held, x1, y1, c, Steps{});
        for (; t < count; ++t)
            groupsStep<G, false>(t, count, source, sink, held, x1, y1, c, Steps{});
        for (; t < count + G::count - 1; ++t)
            groupsStep<G, true>(t, count, source, sink, held, x1, y1, c, Steps{});

        xm[0] = x1[0];
        for (int g = 1; g < size; ++g)
            xm[g] = y1[g - 1];
        for (int g = 0; g < size; ++g)
            ym[g] = y1[g];
    }

    template <typename Source, typename Sink, std::size_t... I>
    void runStereoPass(int first, int count, Source& source, Sink& sink, std::index_sequence<I...>)
    {
        constexpr int size = static_cast<int>(sizeof...(I));
        Pair* const xmL = leftInputMemory + first;
        Pair* const ymL = leftOutputMemory + first;
        Pair* const xmR = rightInputMemory + first;
        Pair* const ymR = rightOutputMemory + first;
        Pair const c[size] = {coefficients[first + static_cast<int>(I)]...};
        Pair y1L[size] = {ymL[I]...};
        Pair y1R[size] = {ymR[I]...};

        Pair xL, xR;
        source(0, xL, xR);
        Pair vL = xL, vR = xR;
        (enter(vL, xmL[I], y1L[I], c[I]), ...);
        (enter(vR, xmR[I], y1R[I], c[I]), ...);
        sink(0, vL, vR);
        Pair x1L = xL, x1R = xR;
        for (int k = 1; k < count; ++k)
        {
            source(k, xL, xR);
            vL = xL;
            vR = xR;
            Pair pL = x1L, pR = x1R;
            ((advance(vL, pL, y1L[I], c[I]), advance(vR, pR, y1R[I], c[I])), ...);
            sink(k, vL, vR);
            x1L = xL;
            x1R = xR;
        }

        xmL[0] = x1L;
        xmR[0] = x1R;
        for (int g = 1; g < size; ++g)
        {
            xmL[g] = y1L[g - 1];
            xmR[g] = y1R[g - 1];
        }
        for (int g = 0; g < size; ++g)
        {
            ymL[g] = y1L[g];
            ymR[g] = y1R[g];
        }
    }

    static_assert(maxSectionsPerPass == 8 && maxSectionsPerStereoPass == 4, "the switches below cover the pass sizes");

    template <typename Source, typename Sink>
    void runPassOfSize(int size, int first, int channel, int count, Source& source, Sink& sink)
    {
        switch (size)
        {
            case 1:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<1>{});
            case 2:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<2>{});
            case 3:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<3>{});
            case 4:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<4>{});
            case 5:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<5>{});
            case 6:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<6>{});
            case 7:
                return runPass(first, channel, count, source, sink, std::make_index_sequence<7>{});
            default:
                return runGroupedPass<EightSectionGroups>(first, channel, count, source, sink,
                                                          std::make_index_sequence<8>{},
                                                          std::make_index_sequence<EightSectionGroups::count>{});
        }
    }

    template <typename Source, typename Sink>
    void runStereoPassOfSize(int size, int first, int count, Source& source, Sink& sink)
    {
        switch (size)
        {
            case 1:
                return runStereoPass(first, count, source, sink, std::make_index_sequence<1>{});
            case 2:
                return runStereoPass(first, count, source, sink, std::make_index_sequence<2>{});
            case 3:
                return runStereoPass(first, count, source, sink, std::make_index_sequence<3>{});
            default:
                return runStereoPass(first, count, source, sink, std::make_index_sequence<4>{});
        }
    }

    void clear(Pair* p)
    {
        if (p != nullptr)
            std::memset(static_cast<void*>(p), 0, sizeof(Pair) * static_cast<std::size_t>(n));
    }
};

/** 2x upsampler: every input sample enters both branches; branch A gives the even output sample and
    branch B the odd one. No gain is applied (the branches are all-passes, so DC passes at unity). */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class PolyphaseIIR2XUpsampler : public PolyphaseIIR2XResampler<T, Set>
{
    using Base = PolyphaseIIR2XResampler<T, Set>;
    using typename Base::Lanes;
    using typename Base::Pair;

public:
    using Base::Base;

    /** Writes the 2·numSamples upsampled samples of in[0 .. numSamples−1] to out, with the memories
        of the given channel. in and out must not overlap. */
    void upsample(T const* in, T* out, int numSamples, int channel = Base::left)
    {
        if (numSamples <= 0)
            return;
        // The first section takes its input straight from the lower-rate block, both lanes at once.
        auto source = [in](int k) { return Lanes::broadcast(in[k]); };
        auto sink = [out](int k, Pair const& y) { Base::store(out + 2 * k, y); };
        this->runSections(out, numSamples, channel, source, sink);
    }

    /** Upsamples both channels of a stereo stage: inL with the left memories into outL, inR with
        the right memories into outR (2·numSamples each). Same results as two single-channel calls. */
    void upsample(T const* inL, T const* inR, T* outL, T* outR, int numSamples)
    {
        if (numSamples <= 0)
            return;
        if (this->wideStereo && this->n <= Base::maxWideStereoSections)
        {
            this->template runWideStereo<false>(inL, inR, outL, outR, numSamples);
            return;
        }
        auto source = [inL, inR](int k, Pair& xL, Pair& xR) {
            xL = Lanes::broadcast(inL[k]);
            xR = Lanes::broadcast(inR[k]);
        };
        auto sink = [outL, outR](int k, Pair const& yL, Pair const& yR) {
            Base::store(outL + 2 * k, yL);
            Base::store(outR + 2 * k, yR);
        };
        this->runSectionsStereo(outL, outR, numSamples, source, sink);
    }
};

/** 2x downsampler: sample pair k {x[2k], x[2k+1]} enters branches A and B; the output is
    out[k] = 0.5·(A(x[2k]) + B(x[2k−1])), B's value of the previous pair coming from the last
    section's output memory at the start of a block. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class PolyphaseIIR2XDownsampler : public PolyphaseIIR2XResampler<T, Set>
{
    using Base = PolyphaseIIR2XResampler<T, Set>;
    using typename Base::Lanes;
    using typename Base::Pair;

public:
    using Base::Base;

    /** Turns the 2·numOutputSamples samples of `in` into numOutputSamples samples in `out`, with the
        memories of the given channel. `in` may be used as work space and overwritten; out may be
        in. */
    void downsample(T* in, T* out, int numOutputSamples, int channel = Base::left)
    {
        if (numOutputSamples <= 0)
            return;

        T const half = T(0.5);
        // Branch B's scaled output of the previous block's last pair.
        T previousB = Lanes::get(this->outputMemory(channel)[this->n - 1], 1) * half;
        auto source = [in](int k) { return Base::load(in + 2 * k); };
        auto sink = [out, half, &previousB](int k, Pair const& y) {
            Pair const scaled = Lanes::scale(y, half);
            out[k] = Lanes::get(scaled, 0) + previousB;
            previousB = Lanes::get(scaled, 1);
        };
        this->runSections(in, numOutputSamples, channel, source, sink);
    }

    /** Downsamples both channels of a stereo stage: inL with the left memories into outL, inR with
        the right memories into outR (numOutputSamples each). Same results as two single-channel
        calls. */
    void downsample(T* inL, T* inR, T* outL, T* outR, int numOutputSamples)
    {
        if (numOutputSamples <= 0)
            return;

        if (this->wideStereo && this->n <= Base::maxWideStereoSections)
        {
            this->template runWideStereo<true>(inL, inR, outL, outR, numOutputSamples);
            return;
        }
        T const half = T(0.5);
        int const last = this->n - 1;
        T previousBL = Lanes::get(this->leftOutputMemory[last], 1) * half;
        T previousBR = Lanes::get(this->rightOutputMemory[last], 1) * half;
        auto source = [inL, inR](int k, Pair& xL, Pair& xR) {
            xL = Base::load(inL + 2 * k);
            xR = Base::load(inR + 2 * k);
        };
        auto sink = [outL, outR, half, &previousBL, &previousBR](int k, Pair const& yL, Pair const& yR) {
            Pair const scaledL = Lanes::scale(yL, half);
            Pair const scaledR = Lanes::scale(yR, half);
            outL[k] = Lanes::get(scaledL, 0) + previousBL;
            outR[k] = Lanes::get(scaledR, 0) + previousBR;
            previousBL = Lanes::get(scaledL, 1);
            previousBR = Lanes::get(scaledR, 1);
        };
        this->runSectionsStereo(inL, inR, numOutputSamples, source, sink);
    }
};

} // namespace Tavrel
