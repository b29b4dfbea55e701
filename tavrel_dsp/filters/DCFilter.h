#pragma once

// One-pole DC blocker: y[n] = k·(y[n − 1] + x[n] − x[n − 1]), a high-pass with its zero at z = 1
// and its pole at z = k, where k = RC·fs / (1 + RC·fs) and RC = 1 / (2π·frequency).
//
// The memory holds the last input and output. Its defaults let a stage start, and restart after
// resetMemory(), from its quiescent point instead of from zero: the stage passes its idle input
// and output to setMemory(…, true). A non-finite input stays in the memory until resetMemory().

namespace Tavrel
{

class DCFilter
{
public:
    /** Cut-off frequency and sample rate, both in Hz; the frequency must be positive. */
    DCFilter(double cutoffFrequency, double rate) : frequency(cutoffFrequency), sampleRate(rate)
    {
        updateCoefficient();
    }

    void setSampleRate(double rate)
    {
        sampleRate = rate;
        updateCoefficient();
    }

    void setFrequency(double cutoffFrequency)
    {
        frequency = cutoffFrequency;
        updateCoefficient();
    }

    void setMemory(double input, double output, bool alsoAsDefault)
    {
        lastInput = input;
        lastOutput = output;
        if (alsoAsDefault)
        {
            defaultInput = input;
            defaultOutput = output;
        }
    }

    void setCurrentStateAsDefault()
    {
        defaultInput = lastInput;
        defaultOutput = lastOutput;
    }

    void resetMemory()
    {
        lastInput = defaultInput;
        lastOutput = defaultOutput;
    }

    double process(double x)
    {
        const double y = ((x - lastInput) + lastOutput) * coefficient;
        lastOutput = y;
        lastInput = x;
        return y;
    }

    /** process() over n samples: sample i's input is input(i), and output(i, y) takes its output.
        The memory stays in registers for the run; the arithmetic is that of process(). */
    template <typename Input, typename Output>
    void process(int n, Input&& input, Output&& output)
    {
        double x1 = lastInput;
        double y1 = lastOutput;
        double const k = coefficient;
        for (int i = 0; i < n; ++i)
        {
            double const x = input(i);
            double const y = ((x - x1) + y1) * k;
            x1 = x;
            y1 = y;
            output(i, y);
        }
        lastInput = x1;
        lastOutput = y1;
    }

    double getCoefficient() const { return coefficient; }
    double getFrequency() const { return frequency; }
    double getSampleRate() const { return sampleRate; }
    double getLastInput() const { return lastInput; }
    double getLastOutput() const { return lastOutput; }

private:
    void updateCoefficient()
    {
        const double r = (1.0 / (frequency * 6.283185307179586)) * sampleRate;
        coefficient = r / (1.0 + r);
    }

    double coefficient = 0.0;
    double frequency;
    double sampleRate;
    double lastInput = 0.0;
    double lastOutput = 0.0;
    double defaultInput = 0.0;
    double defaultOutput = 0.0;
};

} // namespace Tavrel
