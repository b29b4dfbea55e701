#pragma once

// Sampled curves read back through a natural cubic spline.
//
// A curve sampled on a uniform grid is turned, once, into one cubic polynomial per grid interval,
// written in the interval's normalised variable t = (x − x[j]) / h ∈ [0, 1] and stored in a flat
// table of four coefficients per interval, so that a lookup is one index computation and a
// third-degree Horner evaluation with no search. The spline is natural: its second derivative is
// zero at both ends. Beyond the grid the owner extrapolates by its own rule.
//
// Interpolator                 the owned point arrays
// AbstractSplineInterpolator   the owned coefficient table
// SplineInterpolator           grid kind, reciprocal step and the table layout
// CubicInterpolator            the natural cubic spline itself
//
// The point arrays come from the C heap (malloc / calloc) and are released with free(). All
// memory is taken at construction; lookups allocate nothing.

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace Tavrel
{

/** Kinds of interpolation grid. Only the uniform grid (a constant step) is built. */
struct ProgressionType
{
    enum Value : int
    {
        Uniform = 2
    };
};

namespace detail
{
template <typename P>
struct IsArrayWithDefaultDelete : std::false_type
{};
template <typename E>
struct IsArrayWithDefaultDelete<std::unique_ptr<E[], std::default_delete<E[]>>> : std::true_type
{};
template <typename E>
struct IsArrayWithDefaultDelete<std::unique_ptr<E, std::default_delete<E>>> : std::true_type
{};
} // namespace detail

template <typename T>
class Interpolator
{
public:
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    virtual ~Interpolator()
    {
        std::free(xs);
        std::free(ys);
    }

    int getCount() const { return count; }
    const T* getXs() const { return xs; }
    const T* getYs() const { return ys; }

protected:
    /** Takes ownership of two C-heap arrays of count values each. */
    Interpolator(T* xValues, T* yValues, int numPoints) : xs(xValues), ys(yValues), count(numPoints) {}

    T* xs;
    T* ys;
    int count;
};

template <typename T, int Degree>
class AbstractSplineInterpolator : public Interpolator<T>
{
public:
    static constexpr int coefficientsPerInterval = Degree + 1;

    ~AbstractSplineInterpolator() override { std::free(coefficients); }

    /** Degree + 1 coefficients per interval, lowest power first; interval j starts at
        j × (Degree + 1). Null when no table was built. */
    const T* getCoefficients() const { return coefficients; }

protected:
    AbstractSplineInterpolator(T* xValues, T* yValues, int numPoints) : Interpolator<T>(xValues, yValues, numPoints) {}

    T* coefficients = nullptr;
};

template <typename T, int Degree, ProgressionType::Value Progression>
class SplineInterpolator : public AbstractSplineInterpolator<T, Degree>
{
public:
    static_assert(Progression == ProgressionType::Uniform, "only the uniform grid is built");

    /** Coefficients per interval, then the offsets of the first and last points from which the
        spline is valid: x[0 + 0] to x[count − 1 + 0]. */
    static constexpr int classBounds[3] = {Degree + 1, 0, 0};

    ~SplineInterpolator() override = default;

    T getInverseStep() const { return inverseStep; }
    const int* getBounds() const { return bounds; }

protected:
    SplineInterpolator(T* xValues, T* yValues, int numPoints)
        : AbstractSplineInterpolator<T, Degree>(xValues, yValues, numPoints)
    {
        for (int i = 0; i < 3; ++i)
            bounds[i] = classBounds[i];
        // A single point has no step; its reciprocal stays 0 instead of reading past the array.
        if (numPoints >= 2)
            inverseStep = T(1) / (xValues[1] - xValues[0]);
    }

    T inverseStep = T(0);
    int bounds[3];
};

template <typename T, ProgressionType::Value Progression>
class CubicInterpolator : public SplineInterpolator<T, 3, Progression>
{
public:
    /** Takes ownership of the abscissae and the sampled values (count of each, ascending and
        uniformly spaced abscissae) from two owning pointers that hold C-heap arrays; the pointers
        are left empty. Builds the coefficient table; with count ≤ 0 no table is made. */
    template <typename XArray, typename YArray>
    CubicInterpolator(XArray xValues, YArray yValues, int numPoints)
        : SplineInterpolator<T, 3, Progression>(releaseFrom(xValues), releaseFrom(yValues), numPoints)
    {
        static_assert(!detail::IsArrayWithDefaultDelete<XArray>::value
                          && !detail::IsArrayWithDefaultDelete<YArray>::value,
                      "the point arrays must come from the C heap: they are released with free()");
        if (numPoints > 0)
            buildTable();
    }

    ~CubicInterpolator() override = default;

    /** The spline at x inside [x[0], x[count − 1]): interval j = floor((x − x[0]) / h) (0 for a
        NaN), t = (x − x[j]) / h, y = ((c3·t + c2)·t + c1)·t + c0. Outside the grid the first or
        last interval's polynomial is continued; owners extrapolate by their own rule there. */
    T evaluate(T x) const
    {
        const T position = (x - this->xs[0]) * this->inverseStep;
        const int lastInterval = this->count - 2;
        int j = 0;
        if (position >= T(1))
            j = position >= static_cast<T>(lastInterval) ? lastInterval : static_cast<int>(position);
        const T t = (x - this->xs[j]) * this->inverseStep;
        const T* c = this->coefficients + 4 * j;
        return ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
    }

private:
    template <typename Owner>
    static T* releaseFrom(Owner& owner)
    {
        return owner.release();
    }

    void buildTable()
    {
        const int n = this->count;
        const T* x = this->xs;
        const T* y = this->ys;

        T* table = static_cast<T*>(std::calloc(static_cast<std::size_t>(n) * 4, sizeof(T)));
        if (table == nullptr)
            throw std::bad_alloc();
        this->coefficients = table;

        std::vector<T> d2(static_cast<std::size_t>(n), T(0)); // second derivatives
        std::vector<T> u(static_cast<std::size_t>(n), T(0));

        for (int i = 1; i <= n - 2; ++i)
        {
            const T sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
            const T p = sigma * d2[i - 1] + T(2);
            d2[i] = (sigma - T(1)) / p;
            const T slopeChange = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
            u[i] = (T(6) * slopeChange / (x[i + 1] - x[i - 1]) - sigma * u[i - 1]) / p;
        }

        for (int k = n - 2; k >= 0; --k)
            d2[k] = d2[k] * d2[k + 1] + u[k];

        for (int j = 0; j <= n - 2; ++j)
        {
            const T h = x[j + 1] - x[j];
            const T h2 = h * h;
            T* c = table + 4 * j;
            c[0] = y[j];
            c[1] = y[j + 1] - y[j] - h2 * d2[j] / T(3) - h2 * d2[j + 1] / T(6);
            c[2] = h2 * d2[j] / T(2);
            c[3] = h2 * (d2[j + 1] - d2[j]) / T(6);
        }
    }
};

} // namespace Tavrel
