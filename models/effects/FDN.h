#pragma once

#include "models/effects/BaseCombFilter.h"
#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/math/Matrix.h"

#include <memory>

namespace Tavrel
{

/** Feedback delay network of N lines. The input passes a one-pole low-pass and a DC blocker,
    then feeds every line; each line's input also takes the heads of all lines weighted by the
    feedback matrix and passes an all-pass before it enters the line. Element (j, i) of the
    feedback matrix weights line j's output in line i's input; it is a scaled Hadamard matrix
    (1/√N normalised, times the regeneration), which the owner sets.

    Lines advance one at a time: when line i's input is formed, lines 0..i − 1 have already
    advanced for this sample and contribute their following output.

    Lines and all-passes start with one sample of delay; the owner sets their lengths. Processing
    allocates nothing; a longer length than a ring holds grows it (outside processing). */
template <typename T>
class FDN
{
public:
    FDN(int numLines, float rate);
    FDN(FDN const&) = delete;
    FDN& operator=(FDN const&) = delete;

    /** Moves every line and all-pass to the rate keeping its time, and keeps the corners of the
        input low-pass and DC blocker. */
    void setSampleRate(float rate);

    /** Mono in, mono out: the mean of the line outputs. */
    T process(T x);

    /** Mono in; left the mean of the even lines, right of the odd lines. In place allowed. */
    void process(T* input, T* outputLeft, T* outputRight, int n);
    /** The mean of both inputs in, outputs as the mono-in form. In place allowed. */
    void process(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n);

    /** Feedback matrix = gain × normalised Hadamard matrix. */
    void setRegeneration(double gain);
    /** Input low-pass for a corner in Hz at its rate. */
    void setLowPassFrequency(double hz);
    /** Input DC blocker for a corner in Hz at its rate. */
    void setDCBlockerFrequency(double hz);

    void resetMemory();

    int getNumLines() const noexcept { return N; }
    DelayLine<T>& getLine(int i) noexcept { return *lines[i]; }
    DelayLine<T> const& getLine(int i) const noexcept { return *lines[i]; }
    AllPassFilter<T>& getAllPass(int i) noexcept { return *allPasses[i]; }
    AllPassFilter<T> const& getAllPass(int i) const noexcept { return *allPasses[i]; }
    Matrix<T> const& getHadamardMatrix() const noexcept { return hadamardMatrix; }
    Matrix<T> const& getFeedbackMatrix() const noexcept { return feedbackMatrix; }
    double getLowPassCoefficient() const noexcept { return lowPassCoefficient; }
    double getDCBlockerCoefficient() const noexcept { return dcCoefficient; }
    float getLowPassRate() const noexcept { return lowPassRate; }
    float getDCBlockerRate() const noexcept { return dcRate; }

    static constexpr double pi = 3.141592653589793;

private:
    void processLines(T x, T* z);
    void copyFeedback(double gain);

    int N;
    Matrix<T> hadamardMatrix;
    Matrix<T> feedbackMatrix;
    std::unique_ptr<std::unique_ptr<DelayLine<T>>[]> lines;
    std::unique_ptr<std::unique_ptr<AllPassFilter<T>>[]> allPasses;
    /** The lines' given lengths, which rate changes start from. */
    std::unique_ptr<NominalDelayLength[]> lineLengths;
    /** The line outputs of the current sample, then the line heads. */
    std::unique_ptr<T[]> outputs;
    double dcCoefficient = 1.0;
    double dcPreviousInput = 0.0;
    double dcPreviousOutput = 0.0;
    float dcRate = 44100.0f;
    double lowPassCoefficient = 1.0;
    double lowPassComplement = 0.0;
    double lowPassOutput = 0.0;
    float lowPassRate = 44100.0f;
};

extern template class FDN<double>;

} // namespace Tavrel
