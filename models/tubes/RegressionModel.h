#pragma once

// A curve y(x) sampled on a uniform grid: a cubic spline between the first and the last grid
// point and a straight line beyond each end. The tube stages keep their transfer and current
// curves in it; a lookup costs one index computation and a third-degree Horner evaluation.

#include "tavrel_dsp/filters/CubicInterpolator.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace Tavrel
{

// Straight line through two points, continued beyond an end of a curve.
template <typename T>
struct LinearExtrapolator
{
    T slope = T(0);
    T intercept = T(0);

    void fit(T x0, T y0, T x1, T y1)
    {
        slope = (y0 - y1) / (x0 - x1);
        intercept = -(y0 * x1 - y1 * x0) / (x0 - x1);
    }

    T getValue(T x) const { return slope * x + intercept; }
};

// Owner of a C-heap array of values, as the spline interpolator takes its points.
template <typename T>
struct FreeDeleter
{
    void operator()(T* p) const { std::free(p); }
};

template <typename T>
using HeapValues = std::unique_ptr<T, FreeDeleter<T>>;

// count values of the C heap (not initialised); throws std::bad_alloc when there is no memory.
template <typename T>
HeapValues<T> allocateHeapValues(int count)
{
    T* p = static_cast<T*>(std::malloc(sizeof(T) * static_cast<std::size_t>(count > 0 ? count : 1)));
    if (p == nullptr)
        throw std::bad_alloc();
    return HeapValues<T>(p);
}

template <typename T = double, typename Interpolation = CubicInterpolator<T, ProgressionType::Uniform>,
          typename LeftExtrapolation = LinearExtrapolator<T>, typename RightExtrapolation = LinearExtrapolator<T>>
class RegressionModel
{
public:
    // Takes ownership of the abscissae (ascending, constant step) and the values, count of each
    // (at least 2), from two owning pointers of C-heap arrays; the pointers are left empty.
    template <typename XArray, typename YArray>
    RegressionModel(XArray xs, YArray ys, int count) : interpolator(std::move(xs), std::move(ys), count)
    {
        T const* x = interpolator.getXs();
        T const* y = interpolator.getYs();
        left.fit(x[0], y[0], x[1], y[1]);
        right.fit(x[count - 2], y[count - 2], x[count - 1], y[count - 1]);
    }

    RegressionModel(RegressionModel const&) = delete;
    RegressionModel& operator=(RegressionModel const&) = delete;

    // The line through the first two points at or below the first point, the line through the
    // last two at or above the last, the spline in between (a NaN x gives NaN).
    T getValue(T x) const
    {
        T const* xs = interpolator.getXs();
        if (x <= xs[0])
            return left.getValue(x);
        if (x >= xs[interpolator.getCount() - 1])
            return right.getValue(x);
        return interpolator.evaluate(x);
    }

    int getCount() const { return interpolator.getCount(); }
    T getX(int i) const { return interpolator.getXs()[i]; }
    T getY(int i) const { return interpolator.getYs()[i]; }
    LeftExtrapolation const& getLeftExtrapolation() const { return left; }
    RightExtrapolation const& getRightExtrapolation() const { return right; }
    Interpolation const& getInterpolator() const { return interpolator; }

private:
    LeftExtrapolation left;
    RightExtrapolation right;
    Interpolation interpolator;
};

} // namespace Tavrel
