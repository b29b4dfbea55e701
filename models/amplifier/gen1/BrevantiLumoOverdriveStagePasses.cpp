#include "models/amplifier/gen1/BrevantiLumoOverdriveStagePasses.h"
#include "tavrel_dsp/Simd.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TAVREL_STAGE_PASSES_WIDE 1
#include <immintrin.h>
#else
#define TAVREL_STAGE_PASSES_WIDE 0
#endif

namespace Tavrel
{

namespace BrevantiLumoOverdriveStagePasses
{

namespace
{
void curveValuesScalar(Curve const& curve, double const* x, double* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = curve.getValue(x[i]);
}

#if TAVREL_STAGE_PASSES_WIDE
#define TAVREL_STAGE_PASSES_TARGET __attribute__((target("avx2")))
#define TAVREL_STAGE_PASSES_INLINE __attribute__((target("avx2"), always_inline)) inline

/** A curve's lookups four samples a step. The curve's rule per sample: the left line at or below
    the first grid point, the right line at or above the last, otherwise the spline's interval j
    (0 below position 1, the last interval from its start on, else the position's integer part)
    with t = (x − x[j])·(1/h) and ((c3·t + c2)·t + c1)·t + c0. Here j is the position held within
    0 … last interval and truncated, which is that j wherever the spline is taken (and an index
    inside the table elsewhere, NaN included: max gives 0 there); both lines and the spline are
    formed for every sample and the masks choose, the left line last as the curve tests it first.
    The same operations on each value: bit for bit the curve's own. */
struct WideCurve
{
    double const* xs;
    double const* c;
    __m256d first, lastPoint, inverseStep, lastInterval, leftSlope, leftIntercept, rightSlope, rightIntercept;

    TAVREL_STAGE_PASSES_INLINE explicit WideCurve(Curve const& curve)
    {
        auto const& spline = curve.getInterpolator();
        xs = spline.getXs();
        c = spline.getCoefficients();
        int const count = spline.getCount();
        first = _mm256_set1_pd(xs[0]);
        lastPoint = _mm256_set1_pd(xs[count - 1]);
        inverseStep = _mm256_set1_pd(spline.getInverseStep());
        lastInterval = _mm256_set1_pd(static_cast<double>(count - 2));
        leftSlope = _mm256_set1_pd(curve.getLeftExtrapolation().slope);
        leftIntercept = _mm256_set1_pd(curve.getLeftExtrapolation().intercept);
        rightSlope = _mm256_set1_pd(curve.getRightExtrapolation().slope);
        rightIntercept = _mm256_set1_pd(curve.getRightExtrapolation().intercept);
    }

    TAVREL_STAGE_PASSES_INLINE __m256d operator()(__m256d v) const
    {
        __m256d const position = _mm256_mul_pd(_mm256_sub_pd(v, first), inverseStep);
        __m256d const held = _mm256_min_pd(_mm256_max_pd(position, _mm256_setzero_pd()), lastInterval);
        __m128i const j = _mm256_cvttpd_epi32(held);
        int const j0 = _mm_cvtsi128_si32(j);
        int const j1 = _mm_extract_epi32(j, 1);
        int const j2 = _mm_extract_epi32(j, 2);
        int const j3 = _mm_extract_epi32(j, 3);

        __m256d const start = _mm256_set_pd(xs[j3], xs[j2], xs[j1], xs[j0]);
        __m256d const t = _mm256_mul_pd(_mm256_sub_pd(v, start), inverseStep);

        // The four intervals' coefficient rows, transposed into one pack per power.
        __m256d const r0 = _mm256_loadu_pd(c + 4 * j0);
        __m256d const r1 = _mm256_loadu_pd(c + 4 * j1);
        __m256d const r2 = _mm256_loadu_pd(c + 4 * j2);
        __m256d const r3 = _mm256_loadu_pd(c + 4 * j3);
        __m256d const even01 = _mm256_unpacklo_pd(r0, r1);
        __m256d const odd01 = _mm256_unpackhi_pd(r0, r1);
        __m256d const even23 = _mm256_unpacklo_pd(r2, r3);
        __m256d const odd23 = _mm256_unpackhi_pd(r2, r3);
        __m256d const c0 = _mm256_permute2f128_pd(even01, even23, 0x20);
        __m256d const c2 = _mm256_permute2f128_pd(even01, even23, 0x31);
        __m256d const c1 = _mm256_permute2f128_pd(odd01, odd23, 0x20);
        __m256d const c3 = _mm256_permute2f128_pd(odd01, odd23, 0x31);

        __m256d s = _mm256_add_pd(_mm256_mul_pd(c3, t), c2);
        s = _mm256_add_pd(_mm256_mul_pd(s, t), c1);
        s = _mm256_add_pd(_mm256_mul_pd(s, t), c0);
        __m256d const left = _mm256_add_pd(_mm256_mul_pd(leftSlope, v), leftIntercept);
        __m256d const right = _mm256_add_pd(_mm256_mul_pd(rightSlope, v), rightIntercept);
        s = _mm256_blendv_pd(s, right, _mm256_cmp_pd(v, lastPoint, _CMP_GE_OQ));
        return _mm256_blendv_pd(s, left, _mm256_cmp_pd(v, first, _CMP_LE_OQ));
    }
};

TAVREL_STAGE_PASSES_TARGET void curveValuesWide(Curve const& curve, double const* x, double* y, int n)
{
    WideCurve const lookup(curve);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, lookup(_mm256_loadu_pd(x + i)));
    curveValuesScalar(curve, x + i, y + i, n - i);
}

/** The output filter over four values in order; returns the four outputs. */
TAVREL_STAGE_PASSES_INLINE __m256d filterFour(__m256d values, double k, double& x1, double& y1)
{
    alignas(32) double v[4];
    _mm256_store_pd(v, values);
    for (int i = 0; i < 4; ++i)
    {
        double const y = ((v[i] - x1) + y1) * k;
        x1 = v[i];
        y1 = y;
        v[i] = y;
    }
    return _mm256_load_pd(v);
}

/** triodeStage() four samples a step: each group's lookups, then its four filter steps. */
TAVREL_STAGE_PASSES_TARGET int triodeStageWide(Curve const& transfer, double k, double gain, double& x1, double& y1,
                                               double const* in, double* out, int n)
{
    WideCurve const lookup(transfer);
    __m256d const g = _mm256_set1_pd(gain);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _mm256_mul_pd(filterFour(lookup(_mm256_loadu_pd(in + i)), k, x1, y1), g));
    return i;
}

/** pushPullStage() four samples a step. */
TAVREL_STAGE_PASSES_TARGET int pushPullStageWide(Curve const& push, Curve const& pull, PushPullDrives const& drives,
                                                 double k, double& x1, double& y1, double const* in, double* out, int n)
{
    WideCurve const pushLookup(push);
    WideCurve const pullLookup(pull);
    __m256d const b = _mm256_set1_pd(drives.bias);
    __m256d const pushOffset = _mm256_set1_pd(drives.pushOffset);
    __m256d const pullOffset = _mm256_set1_pd(drives.pullOffset);
    __m256d const typeOffset = _mm256_set1_pd(drives.typeOffset);
    __m256d const g = _mm256_set1_pd(drives.pullGain);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m256d const x = _mm256_loadu_pd(in + i);
        __m256d const pushDrive = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(x, b), pushOffset), typeOffset);
        __m256d const pullDrive =
            _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g, x), b), pullOffset), typeOffset);
        __m256d const v = _mm256_sub_pd(pushLookup(pushDrive), pullLookup(pullDrive));
        _mm256_storeu_pd(out + i, filterFour(v, k, x1, y1));
    }
    return i;
}
#endif
} // namespace

bool wideLookupsSupported()
{
#if TAVREL_STAGE_PASSES_WIDE
    static bool const supported = processorSupports(ProcessorFeature::AVX2);
    return supported;
#else
    return false;
#endif
}

void curveValues(Curve const& curve, double const* x, double* y, int n, bool wide)
{
    if (n <= 0)
        return;
#if TAVREL_STAGE_PASSES_WIDE
    if (wide && wideLookupsSupported())
    {
        curveValuesWide(curve, x, y, n);
        return;
    }
#endif
    (void)wide;
    curveValuesScalar(curve, x, y, n);
}

void triodeStage(Curve const& transfer, double k, double gain, FilterMemory& m, double const* in, double* out, int n,
                 bool wide)
{
    double x1 = m.lastInput;
    double y1 = m.lastOutput;
    int i = 0;
#if TAVREL_STAGE_PASSES_WIDE
    if (wide && wideLookupsSupported())
        i = triodeStageWide(transfer, k, gain, x1, y1, in, out, n);
#endif
    (void)wide;
    for (; i < n; ++i)
    {
        double const x = transfer.getValue(in[i]);
        double const y = ((x - x1) + y1) * k;
        x1 = x;
        y1 = y;
        out[i] = y * gain;
    }
    m.lastInput = x1;
    m.lastOutput = y1;
}

void pushPullStage(Curve const& push, Curve const& pull, PushPullDrives const& drives, double k, FilterMemory& m,
                   double const* in, double* out, int n, bool wide)
{
    double x1 = m.lastInput;
    double y1 = m.lastOutput;
    int i = 0;
#if TAVREL_STAGE_PASSES_WIDE
    if (wide && wideLookupsSupported())
        i = pushPullStageWide(push, pull, drives, k, x1, y1, in, out, n);
#endif
    (void)wide;
    double const b = drives.bias, pushOffset = drives.pushOffset, pullOffset = drives.pullOffset,
                 typeOffset = drives.typeOffset, g = drives.pullGain;
    for (; i < n; ++i)
    {
        double const x = in[i];
        double const v =
            push.getValue(x + b + pushOffset + typeOffset) - pull.getValue(g * x + b + pullOffset + typeOffset);
        double const y = ((v - x1) + y1) * k;
        x1 = v;
        y1 = y;
        out[i] = y;
    }
    m.lastInput = x1;
    m.lastOutput = y1;
}

} // namespace BrevantiLumoOverdriveStagePasses

} // namespace Tavrel
