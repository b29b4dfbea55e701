#pragma once

// Mapping of analog transfer functions to digital ones.
//
// H(s) = B(s) / A(s), given by its coefficients in ascending powers of s, becomes
// H(z) = B(z) / A(z) in ascending powers of z^-1 through the bilinear transform
// s = 2·fs·(1 − z^-1) / (1 + z^-1), without frequency prewarping. The digital denominator is
// normalised so that its first coefficient is 1; the numerator is scaled by the same factor.
// Denominators come before numerators in every argument list.

namespace Tavrel
{

/** The s-to-z mappings of the library; only the bilinear transform exists. */
enum class ZTransformMethod : int
{
    Bilinear = 0
};

class ZTransform
{
public:
    /** Largest order any transform instance accepts. */
    static constexpr int maxOrder = 16;

    /** Transforms a filter of the given order, choosing the smallest work capacity that fits:
        orders 1 to 6 have their own instances, all others use the capacity of 16. Orders outside
        0..16 cannot be transformed; the outputs are then left untouched. */
    template <typename T, ZTransformMethod Method = ZTransformMethod::Bilinear>
    static void transform(float sampleRate, const T* analogDenominator, const T* analogNumerator, T* digitalDenominator,
                          T* digitalNumerator, int order)
    {
        static_assert(Method == ZTransformMethod::Bilinear, "only the bilinear transform exists");
        switch (order)
        {
            case 1:
                bilinearTransform<T, 1>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                        digitalNumerator, order);
                break;
            case 2:
                bilinearTransform<T, 2>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                        digitalNumerator, order);
                break;
            case 3:
                bilinearTransform<T, 3>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                        digitalNumerator, order);
                break;
            case 4:
                bilinearTransform<T, 4>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                        digitalNumerator, order);
                break;
            case 5:
                bilinearTransform<T, 5>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                        digitalNumerator, order);
                break;
            case 6:
                bilinearTransform<T, 6>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                        digitalNumerator, order);
                break;
            default:
                bilinearTransform<T, maxOrder>(sampleRate, analogDenominator, analogNumerator, digitalDenominator,
                                               digitalNumerator, order);
                break;
        }
    }

    /** The bilinear transform with work polynomials of capacity N (N + 1 coefficients each, on the
        stack). order must lie in 0..N; any other order leaves the outputs untouched, since the
        work polynomials could not hold it. The outputs are written only once all work is done, so
        they may share memory with the inputs.

        Trailing degrees that are exactly zero in both polynomials are dropped before the mapping
        (a NaN counts as non-zero), so that they add no pole and zero pair at z = −1; the dropped
        entries of the outputs are zero. A transfer function that is zero throughout has no
        defined response: both outputs become zero throughout, so such a filter outputs silence. */
    template <typename T, int N>
    static void bilinearTransform(float sampleRate, const T* analogDenominator, const T* analogNumerator,
                                  T* digitalDenominator, T* digitalNumerator, int order)
    {
        static_assert(N >= 1 && N <= maxOrder, "unsupported transform capacity");
        if (order < 0 || order > N)
            return;

        const T* const as = analogDenominator;
        const T* const bs = analogNumerator;

        int n = order;
        while (n > 0 && as[n] == T(0) && bs[n] == T(0))
            --n;

        T p[N + 1] = {}; // K^k·(z − 1)^k, ascending powers of z
        T d[N + 1] = {}; // denominator, ascending powers of z
        T m[N + 1] = {}; // numerator, ascending powers of z

        if (n == 0 && as[0] == T(0) && bs[0] == T(0))
        {
            writeOutputs<T>(d, m, digitalDenominator, digitalNumerator, order);
            return;
        }

        const float doubledRate = 2.0f * sampleRate;
        const T k2 = static_cast<T>(doubledRate);

        p[0] = T(1);
        d[0] = as[0];
        m[0] = bs[0];

        for (int k = 1; k <= n; ++k)
        {
            p[k] = p[k - 1] * k2;
            d[k] = as[k] * p[k] + d[k - 1];
            m[k] = bs[k] * p[k] + m[k - 1];

            for (int j = k - 1; j >= 1; --j)
            {
                p[j] = k2 * (p[j - 1] - p[j]);
                d[j] = d[j - 1] + d[j] + as[k] * p[j];
                m[j] = m[j - 1] + m[j] + bs[k] * p[j];
            }

            p[0] = -k2 * p[0];
            d[0] = d[0] + as[k] * p[0];
            m[0] = m[0] + bs[k] * p[0];
        }

        // Ascending powers of z become ascending powers of z^-1.
        for (int i = 0, j = n; i < j; ++i, --j)
        {
            T t = d[i];
            d[i] = d[j];
            d[j] = t;
            t = m[i];
            m[i] = m[j];
            m[j] = t;
        }

        const T g = T(1) / d[0];
        for (int i = 0; i <= n; ++i)
        {
            m[i] = m[i] * g;
            d[i] = d[i] * g;
        }

        writeOutputs<T>(d, m, digitalDenominator, digitalNumerator, order);
    }

private:
    template <typename T>
    static void writeOutputs(const T* d, const T* m, T* digitalDenominator, T* digitalNumerator, int order)
    {
        for (int i = 0; i <= order; ++i)
        {
            digitalDenominator[i] = d[i];
            digitalNumerator[i] = m[i];
        }
    }
};

// The instances the library uses are compiled once, in ZTransform.cpp.
#define TAVREL_ZTRANSFORM_INSTANCE(prefix, T, N)                                                                       \
    prefix template void ZTransform::bilinearTransform<T, N>(float, const T*, const T*, T*, T*, int);
#define TAVREL_ZTRANSFORM_INSTANCES(prefix, T)                                                                         \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 1)                                                                           \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 2)                                                                           \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 3)                                                                           \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 4)                                                                           \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 5)                                                                           \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 6)                                                                           \
    TAVREL_ZTRANSFORM_INSTANCE(prefix, T, 16)                                                                          \
    prefix template void ZTransform::transform<T, ZTransformMethod::Bilinear>(float, const T*, const T*, T*, T*, int);

TAVREL_ZTRANSFORM_INSTANCES(extern, float)
TAVREL_ZTRANSFORM_INSTANCES(extern, double)

} // namespace Tavrel
