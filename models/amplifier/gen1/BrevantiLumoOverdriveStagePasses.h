#pragma once

// The amplifier's tube stages outside its channel cores (the preamplifier's output stage, the
// driver, the power tubes) as passes over a block. Each sample is a curve lookup, which shares
// nothing with the other samples, and a step of the stage's DC-blocking output filter, the one
// recursion. Where the processor has AVX2 the lookups run four samples a step without branches
// (the spline's interval and both end lines formed for all four, masks choosing), and the four
// filter steps follow in the same loop, so that the next group's lookups overlap the filter's
// chain; elsewhere each sample runs as the stage itself runs it. A separate lookup pass over the
// block ahead of the filter was slower: the filter's chain then overlaps nothing.
//
// Every pass gives the samples of the stage's own process() bit for bit: the same operations in
// the same order on each sample, the spline's interval chosen as the curve chooses it, the end
// lines taken where the curve takes them (a NaN input gives NaN as there).
//
// The passes keep no state: the filter memory is the caller's. Nothing here allocates or locks.

#include "models/tubes/RegressionModel.h"

namespace Tavrel
{

namespace BrevantiLumoOverdriveStagePasses
{

using Curve = RegressionModel<double>;

/** The memory of a DC-blocking output filter y = k·((x − x1) + y1): its last input and output. */
struct FilterMemory
{
    double lastInput = 0.0;
    double lastOutput = 0.0;
};

/** True where the processor has AVX2 (the four-sample lookups). */
bool wideLookupsSupported();

/** y[i] = curve.getValue(x[i]) for n samples (nothing for n <= 0; x and y may be the same array).
    wide asks for the AVX2 form; it is used only where wideLookupsSupported(). */
void curveValues(Curve const& curve, double const* x, double* y, int n, bool wide);

/** A triode stage's block: out[i] = k·((v − x1) + y1)·gain with v the transfer curve at in[i], as
    UnbypassedCathodeTriodeStage::process(in, out, n) with the filter coefficient k, the loading
    factor gain and the filter memory m (updated). in and out may be the same array. */
void triodeStage(Curve const& transfer, double k, double gain, FilterMemory& m, double const* in, double* out, int n,
                 bool wide);

/** The drives of a push-pull pair from one input, as the power tubes form them: push
    ((x + bias) + pushOffset) + typeOffset, pull ((pullGain·x + bias) + pullOffset) + typeOffset. */
struct PushPullDrives
{
    double bias, pushOffset, pullOffset, typeOffset, pullGain;
};

/** A push-pull pair's block: the push curve at the push drive less the pull curve at the pull
    drive, through the output filter (coefficient k, memory m, updated), as
    ParametricPushPullPentodeCoupledStages::process(in, out, n) for a pair that holds both curves.
    in and out may be the same array. */
void pushPullStage(Curve const& push, Curve const& pull, PushPullDrives const& drives, double k, FilterMemory& m,
                   double const* in, double* out, int n, bool wide);

} // namespace BrevantiLumoOverdriveStagePasses

} // namespace Tavrel
