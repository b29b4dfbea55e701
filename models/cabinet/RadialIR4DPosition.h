#pragma once

#include "models/cabinet/RadialIR4DGrid.h"

namespace Tavrel
{

/** The blend that a kernel build needs: the grid, the 16 cells around the microphone position with
    their weights, the gain to apply and the rate to render at. A plain value, so that it can be handed
    from the audio thread to a builder thread as a whole. */
struct RadialIR4DKernelRequest
{
    static constexpr int neighbourCount = 16;

    const RadialIR4DGrid* grid = nullptr;
    int cells[neighbourCount] = {}; ///< cell index of each neighbour, -1 when outside the grid
    float weights[neighbourCount] = {};
    float gain = 1;           ///< linear gain applied to the whole kernel
    float sampleRate = 44100; ///< rate of the kernel
    unsigned generation = 0;  ///< tag of the request, echoed by the builder
};

/** A microphone position over a radial grid: where it stands on the four axes, which grid indices
    bracket it on each axis and how much each of the 16 surrounding impulse responses weighs.

    The microphone plane is a square of side areaSize whose corner is (originX, originY); y grows
    downwards. Ring positions are distances from the square's centre (0 at the centre, 1 at the
    inscribed circle and beyond), angle sectors run counter-clockwise from the positive x axis, and
    Z and W are set by the owner.

    Everything here is arithmetic on a few values: no allocation, no locks, safe on the audio thread. */
class RadialIR4DPosition
{
public:
    static constexpr float twoPi = 6.2831855f;
    static constexpr float speedOfSound = 343.1f; ///< metres per second

    struct Pair
    {
        int lower = 0;
        int upper = 1;
    };

    float areaSize;
    float originX;
    float originY;
    float x; ///< microphone position in the area
    float y;

    float radius = 0; ///< 0..1, derived from (x, y)
    float angle = 0;  ///< 0..1, derived from (x, y)
    float z = 0;      ///< 0..1, set by the owner
    float w = 0;      ///< 0..1, set by the owner

    Pair ringPair;
    Pair sectorPair;
    Pair zPair;
    Pair wPair;
    float weights[RadialIR4DKernelRequest::neighbourCount] = {};
    int cells[RadialIR4DKernelRequest::neighbourCount] = {};

    // Render settings, copied from a grid by copyRenderSettings().
    bool distanceDelayEnabled = false;
    float distanceMin = 0;
    float distanceMax = 0;
    float ringGainDb = 0;
    float zGainDb = 0;
    float wGainDb = 0;
    float globalGainDb = 0;

    /** The microphone starts at the centre of the area; all axis positions 0; render settings neutral
        (no distance delay, 0 dB). */
    RadialIR4DPosition(float areaSize, float originX, float originY);

    /** Places the microphone from plane coordinates X and Y in −1..1 (X to the right, Y upwards; (0, 0)
        is the centre of the area). */
    void setPlanePosition(float planeX, float planeY) noexcept
    {
        x = originX + (planeX + 1.0f) * (areaSize / 2.0f);
        y = originY + (1.0f - planeY) * (areaSize / 2.0f);
    }

    /** Copies the distance-delay and gain settings of a grid. */
    void copyRenderSettings(const RadialIR4DGrid& grid) noexcept;

    /** Derives radius and angle from (x, y), brackets all four axes for the grid's counts and
        recomputes the weights and neighbour cells. */
    void refresh(const RadialIR4DGrid& grid) noexcept;

    /** Recomputes weights and neighbour cells from the current positions and brackets. */
    void refreshWeights(const RadialIR4DGrid& grid) noexcept;

    /** Time of flight in milliseconds for the current Z when the distance delay is enabled, else 0;
        never negative. */
    float getDelayInMillis() const noexcept;

    /** Linear gain of the grid at the current position (without polarity). */
    float getGain() const noexcept;

    /** Fills the grid, cells and weights of a request. */
    void fillRequest(const RadialIR4DGrid* grid, RadialIR4DKernelRequest& request) const noexcept;

    /** Bracketing on a non-wrapping axis of `count` positions (rings, Z, W) for p in 0..1: position
        index i lies at i / (count − 1), and the pair is the two indices around p (the last two at
        p = 1). p outside 0..1, or not a number, is taken at the nearer end (0 for NaN); an axis with
        a single position gives (0, 0). */
    static Pair bracket(int count, float p) noexcept;

    /** Bracketing on the wrapping sector axis: sector s covers [s / count, (s + 1) / count) and blends
        into s + 1, the last sector into sector 0; an angle of exactly 1 selects the last sector. */
    static Pair bracketSectors(int count, float angle) noexcept;

    /** Fraction of p between the lower index and the next position on an axis of the given step,
        clamped to 0..1 (0 when the axis has no step). */
    static float fraction(float p, int lower, float step) noexcept;
};

} // namespace Tavrel
