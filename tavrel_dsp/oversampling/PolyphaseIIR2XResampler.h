#pragma once

#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/factorizer/IIRFilterAnalyzer.h"
#include "tavrel_dsp/factorizer/Polynomial.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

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
    y1 are the section's previous input and output. Sections run one after the other, each over the
    whole block. The up- and downsampler differ only in how samples enter and leave the lanes. */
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

    /** Runs section i over `count` pairs stored interleaved in `data` (lane 0 at even indices, lane 1
        at odd ones), in place, with the given channel's memories. */
    void runSection(int i, T* data, int count, int channel)
    {
        Pair const c = coefficients[i];
        Pair x1 = inputMemory(channel)[i];
        Pair y1 = outputMemory(channel)[i];
        for (int k = 0; k < count; ++k)
        {
            Pair const x = load(data + 2 * k);
            Pair const y = Lanes::allPass(x, x1, y1, c);
            x1 = x;
            y1 = y;
            store(data + 2 * k, y);
        }
        inputMemory(channel)[i] = x1;
        outputMemory(channel)[i] = y1;
    }

    /** Runs section i over both channels' pairs in one pass (left memories for dataL, right ones for
        dataR). Each channel sees exactly the arithmetic of runSection; the two independent
        recursions interleaved keep the vector unit busy. */
    void runSectionStereo(int i, T* dataL, T* dataR, int count)
    {
        Pair const c = coefficients[i];
        Pair x1L = leftInputMemory[i], y1L = leftOutputMemory[i];
        Pair x1R = rightInputMemory[i], y1R = rightOutputMemory[i];
        for (int k = 0; k < count; ++k)
        {
            Pair const xL = load(dataL + 2 * k);
            Pair const xR = load(dataR + 2 * k);
            Pair const yL = Lanes::allPass(xL, x1L, y1L, c);
            Pair const yR = Lanes::allPass(xR, x1R, y1R, c);
            x1L = xL;
            y1L = yL;
            x1R = xR;
            y1R = yR;
            store(dataL + 2 * k, yL);
            store(dataR + 2 * k, yR);
        }
        leftInputMemory[i] = x1L;
        leftOutputMemory[i] = y1L;
        rightInputMemory[i] = x1R;
        rightOutputMemory[i] = y1R;
    }

    int n = 0;
    Pair* coefficients = nullptr;
    Pair* leftInputMemory = nullptr;
    Pair* leftOutputMemory = nullptr;
    Pair* rightInputMemory = nullptr;
    Pair* rightOutputMemory = nullptr;

private:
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
        {
            Pair const c = this->coefficients[0];
            Pair x1 = this->inputMemory(channel)[0];
            Pair y1 = this->outputMemory(channel)[0];
            for (int k = 0; k < numSamples; ++k)
            {
                Pair const x = Lanes::broadcast(in[k]);
                Pair const y = Lanes::allPass(x, x1, y1, c);
                x1 = x;
                y1 = y;
                Base::store(out + 2 * k, y);
            }
            this->inputMemory(channel)[0] = x1;
            this->outputMemory(channel)[0] = y1;
        }

        for (int i = 1; i < this->n; ++i)
            this->runSection(i, out, numSamples, channel);
    }

    /** Upsamples both channels of a stereo stage: inL with the left memories into outL, inR with
        the right memories into outR (2·numSamples each). Same results as two single-channel calls. */
    void upsample(T const* inL, T const* inR, T* outL, T* outR, int numSamples)
    {
        if (numSamples <= 0)
            return;

        {
            Pair const c = this->coefficients[0];
            Pair x1L = this->leftInputMemory[0], y1L = this->leftOutputMemory[0];
            Pair x1R = this->rightInputMemory[0], y1R = this->rightOutputMemory[0];
            for (int k = 0; k < numSamples; ++k)
            {
                Pair const xL = Lanes::broadcast(inL[k]);
                Pair const xR = Lanes::broadcast(inR[k]);
                Pair const yL = Lanes::allPass(xL, x1L, y1L, c);
                Pair const yR = Lanes::allPass(xR, x1R, y1R, c);
                x1L = xL;
                y1L = yL;
                x1R = xR;
                y1R = yR;
                Base::store(outL + 2 * k, yL);
                Base::store(outR + 2 * k, yR);
            }
            this->leftInputMemory[0] = x1L;
            this->leftOutputMemory[0] = y1L;
            this->rightInputMemory[0] = x1R;
            this->rightOutputMemory[0] = y1R;
        }

        for (int i = 1; i < this->n; ++i)
            this->runSectionStereo(i, outL, outR, numSamples);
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
        memories of the given channel. `in` is used as work space and overwritten; out may be in. */
    void downsample(T* in, T* out, int numOutputSamples, int channel = Base::left)
    {
        if (numOutputSamples <= 0)
            return;

        int const last = this->n - 1;
        for (int i = 0; i < last; ++i)
            this->runSection(i, in, numOutputSamples, channel);

        T const half = T(0.5);
        // Branch B's scaled output of the previous block's last pair.
        T previousB = Lanes::get(this->outputMemory(channel)[last], 1) * half;

        Pair const c = this->coefficients[last];
        Pair x1 = this->inputMemory(channel)[last];
        Pair y1 = this->outputMemory(channel)[last];
        for (int k = 0; k < numOutputSamples; ++k)
        {
            Pair const x = Base::load(in + 2 * k);
            Pair const y = Lanes::allPass(x, x1, y1, c);
            x1 = x;
            y1 = y;
            Pair const scaled = Lanes::scale(y, half);
            out[k] = Lanes::get(scaled, 0) + previousB;
            previousB = Lanes::get(scaled, 1);
        }
        this->inputMemory(channel)[last] = x1;
        this->outputMemory(channel)[last] = y1;
    }

    /** Downsamples both channels of a stereo stage: inL with the left memories into outL, inR with
        the right memories into outR (numOutputSamples each). Same results as two single-channel
        calls. */
    void downsample(T* inL, T* inR, T* outL, T* outR, int numOutputSamples)
    {
        if (numOutputSamples <= 0)
            return;

        int const last = this->n - 1;
        for (int i = 0; i < last; ++i)
            this->runSectionStereo(i, inL, inR, numOutputSamples);

        T const half = T(0.5);
        T previousBL = Lanes::get(this->leftOutputMemory[last], 1) * half;
        T previousBR = Lanes::get(this->rightOutputMemory[last], 1) * half;

        Pair const c = this->coefficients[last];
        Pair x1L = this->leftInputMemory[last], y1L = this->leftOutputMemory[last];
        Pair x1R = this->rightInputMemory[last], y1R = this->rightOutputMemory[last];
        for (int k = 0; k < numOutputSamples; ++k)
        {
            Pair const xL = Base::load(inL + 2 * k);
            Pair const xR = Base::load(inR + 2 * k);
            Pair const yL = Lanes::allPass(xL, x1L, y1L, c);
            Pair const yR = Lanes::allPass(xR, x1R, y1R, c);
            x1L = xL;
            y1L = yL;
            x1R = xR;
            y1R = yR;
            Pair const scaledL = Lanes::scale(yL, half);
            Pair const scaledR = Lanes::scale(yR, half);
            outL[k] = Lanes::get(scaledL, 0) + previousBL;
            outR[k] = Lanes::get(scaledR, 0) + previousBR;
            previousBL = Lanes::get(scaledL, 1);
            previousBR = Lanes::get(scaledR, 1);
        }
        this->leftInputMemory[last] = x1L;
        this->leftOutputMemory[last] = y1L;
        this->rightInputMemory[last] = x1R;
        this->rightOutputMemory[last] = y1R;
    }
};

} // namespace Tavrel
