#pragma once

// Dense linear solve for the small Newton systems of the pedal circuits (four to six nodes).
// Gaussian elimination with partial pivoting, in place, no allocation. Used on the audio thread.

#include <cmath>

namespace Tavrel
{
namespace SmallLinearSystem
{

/** Solves J·x = f for x, writing x into f. J is destroyed. Returns false when a pivot is zero or
    not finite (the system is singular or holds a NaN); f is then unspecified. */
template <int N>
inline bool solve(double (&J)[N][N], double (&f)[N]) noexcept
{
    for (int c = 0; c < N; ++c)
    {
        int pivot = c;
        double best = std::fabs(J[c][c]);
        for (int r = c + 1; r < N; ++r)
        {
            double const m = std::fabs(J[r][c]);
            if (m > best)
            {
                best = m;
                pivot = r;
            }
        }
        if (!(best > 0.0) || !std::isfinite(best))
            return false;
        if (pivot != c)
        {
            for (int k = c; k < N; ++k)
            {
                double const t = J[c][k];
                J[c][k] = J[pivot][k];
                J[pivot][k] = t;
            }
            double const t = f[c];
            f[c] = f[pivot];
            f[pivot] = t;
        }
        double const inverse = 1.0 / J[c][c];
        for (int r = c + 1; r < N; ++r)
        {
            double const factor = J[r][c] * inverse;
            if (factor == 0.0)
                continue;
            for (int k = c + 1; k < N; ++k)
                J[r][k] -= factor * J[c][k];
            f[r] -= factor * f[c];
        }
    }
    for (int r = N - 1; r >= 0; --r)
    {
        double s = f[r];
        for (int k = r + 1; k < N; ++k)
            s -= J[r][k] * f[k];
        f[r] = s / J[r][r];
    }
    return true;
}

} // namespace SmallLinearSystem
} // namespace Tavrel
