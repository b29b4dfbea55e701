#pragma once

#include "models/dynamics/Compressor.h"
#include "models/effects/BaseMultichannelDelayEffect.h"
#include "models/effects/LazilyClearedDelayLine.h"
#include "models/effects/OscillatorWithSampleAndHold.h"
#include "models/effects/ReverseDelayLine.h"
#include "tavrel_core/runtime/Singleton.h"
#include "tavrel_dsp/filters/VicanekFilter.h"
#include "tavrel_dsp/modulation/Oscillator.h"

namespace Tavrel
{

extern template class BaseMultichannelDelayEffect<double, 2, LazilyClearedDelayLine>;

/** The stereo delay engine behind the dual delay.

    On top of the delay base it has separate left and right delay times (with a stereo
    deviation taken off the left and added to the right), feedbacks and wet levels, cross
    feedback between the channels and a ping-pong input mode; in each feedback loop a soft
    clipper, two peak sections, a low-pass and a high-pass (the last two either in the loop or on
    the wet output); pitch modulation (an LFO through a low-pass smoother moves the read
    position), amplitude modulation of what is written, random flutter of the read position, a
    reverse mode that plays each line backwards in delay-length segments with a fade window,
    ducking of the wet signal by the dry input, stereo spread and panning of the wet signal.

    Parameters 0 to 7 are the base's; 8 to 47 are listed in Parameters. "BPM Sync" has default 1
    in the program but a freshly built engine runs with sync off until its owner sets it.

    Tempo-synced times: a note value lasts 60000 / tempo × 4 × its length, but never more than
    longestTempoDelayMs (three whole notes at 120 BPM): a longer note, which only the longest
    values at slow tempos give, is held at that reach.

    Allocation: the forward lines hold exactly the longest delay any parameter can set at the
    current rate (the "Delay Time" maximum or the reach of the tempo-synced times, whichever is
    longer, plus the stereo deviation), whatever the tempo; the reverse lines twice that, when
    the engine is built with its reverse mode. They are sized at construction and at every rate
    change (the host's prepare, off the audio thread) and never on a tempo or parameter change,
    so tempo changes, parameter changes and processing never allocate. An engine built without
    its reverse mode keeps "Reverse Mode" at forward and its reverse lines empty.

    Memory reset: the forward lines forget their content instead of zeroing it
    (LazilyClearedDelayLine), so a reset costs the same whatever the lines' length; the reverse
    lines, when the engine has them, are zeroed. */
class LabDelayV2 : public BaseMultichannelDelayEffect<double, 2, LazilyClearedDelayLine>
{
public:
    using Base = BaseMultichannelDelayEffect<double, 2, LazilyClearedDelayLine>;
    using Section = VicanekFilter<double>;

    struct Parameters
    {
        enum : int
        {
            Status = 0,
            DelayTime = 1,
            DelayTempo = 2,
            BpmSync = 3,
            Feedback = 4,
            DryLevel = 5,
            WetLevel = 6,
            TailSpillover = 7,
            HpfFrequency = 8,
            LpfFrequency = 9,
            HpfMode = 10,
            LpfMode = 11,
            Peak1Gain = 12,
            Peak1Frequency = 13,
            Peak1Q = 14,
            Peak2Gain = 15,
            Peak2Frequency = 16,
            Peak2Q = 17,
            DelayTimeRight = 18,
            DelayTempoRight = 19,
            FeedbackRight = 20,
            WetLevelRight = 21,
            CrossFeedbackLeftToRight = 22,
            CrossFeedbackRightToLeft = 23,
            PingPongMode = 24,
            PitchModulationWaveform = 25,
            PitchModulationRate = 26,
            PitchModulationDepth = 27,
            PitchModulationSmoothing = 28,
            AmplitudeModulationWaveform = 29,
            AmplitudeModulationRate = 30,
            AmplitudeModulationDepth = 31,
            AmplitudeModulationSmoothing = 32,
            FlutterSmoothing = 33,
            FlutterDepth = 34,
            FlutterHoldTime = 35,
            Spread = 36,
            ClipperDrive = 37,
            ClipperKnee = 38,
            DuckingFactor = 39,
            DuckingAttack = 40,
            DuckingRelease = 41,
            DuckingSidechainHpf = 42,
            ReverseMode = 43,
            ReverseFadingMode = 44,
            StereoDelayTimeDeviation = 45,
            PanLeft = 46,
            PanRight = 47,
            count = 48
        };
    };

    /** The soft clipper of a feedback loop: linear up to the knee, then a rational curve with
        slope 1 at the knee that approaches the ceiling / drive. */
    struct Clipper
    {
        double upperKnee = 0.75;
        double lowerKnee = 0.75;
        double outputOffset = 0.0;
        double drive = 1.0;
        double upperCeiling = 1.0;
        double lowerCeiling = -1.0;
        double upperKneeSquared = 0.5625;
        double upperDenominator = -0.5;
        double lowerKneeSquared = 0.5625;
        double lowerDenominator = -0.5;
        double upperSlopeSign = 1.0;
        double lowerSlopeSign = -1.0;
        double upperThreshold = 0.75;
        double lowerThreshold = -0.75;
        double inverseDrive = 1.0;
        double mix = 1.0;

        void setKnee(double k);
        void setDrive(double d);
        double process(double u) const
        {
            double const h = drive * u;
            double c;
            if (h < lowerThreshold)
                c = (h - lowerCeiling * lowerKneeSquared) * inverseDrive / (h * lowerSlopeSign + lowerDenominator);
            else if (h > upperThreshold)
                c = inverseDrive * (h - upperCeiling * upperKneeSquared) / (h * upperSlopeSign + upperDenominator);
            else
                c = h * inverseDrive;
            c = (c + outputOffset) * mix;
            return u * (1.0 - mix) + c;
        }
    };

    /** The pass-through processor in every engine's feedback path. */
    class DummyFeedbackProcessor : public ProgrammableSpecializedAudioProcessor<double>
    {
    public:
        DummyFeedbackProcessor();
        ~DummyFeedbackProcessor() override;

    protected:
        void onProcessMono(double* input, double* output, int n) override;
        void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
        void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                             int n) override;
    };

    /** The process-wide instance shared by every engine. */
    class SharedFeedbackProcessor : public DummyFeedbackProcessor, public Singleton<SharedFeedbackProcessor>
    {};

    /** The longest fade exponent of the reverse window. */
    static constexpr int maximumFadeExponent = 64;
    /** The longest tempo-synced delay, milliseconds: three whole notes at 120 BPM. */
    static constexpr double longestTempoDelayMs = 6000.0;

    /** With withReverseMode false, "Reverse Mode" has no effect and the reverse lines take no
        memory (for owners that never play the lines backwards). */
    LabDelayV2(String const& name, double minimumDelayMs, double maximumDelayMs, float sampleRate,
               bool withReverseMode = true);
    ~LabDelayV2() override;

    // Read access for owners, tests and views.
    ReverseDelayLine<double> const& getReverseLine(int channel) const noexcept { return reverseLines[channel]; }
    DelayLine<double> const& getCurrentLine(int channel) const noexcept { return *currentLines[channel]; }
    bool isReversing() const noexcept { return currentLines[0] == &reverseLines[0]; }
    Clipper const& getClipper(int channel) const noexcept { return clippers[channel]; }
    Section const& getLoopHighPass(int channel) const noexcept { return loopHighPass[channel]; }
    Section const& getLoopLowPass(int channel) const noexcept { return loopLowPass[channel]; }
    Section const& getOutputHighPass(int channel) const noexcept { return outputHighPass[channel]; }
    Section const& getOutputLowPass(int channel) const noexcept { return outputLowPass[channel]; }
    Section const& getPeak1(int channel) const noexcept { return peak1[channel]; }
    Section const& getPeak2(int channel) const noexcept { return peak2[channel]; }
    Section const& getPitchSmoother(int channel) const noexcept { return pitchSmoother[channel]; }
    Section const& getAmplitudeSmoother(int channel) const noexcept { return amplitudeSmoother[channel]; }
    Section const& getSidechainHighPass() const noexcept { return sidechainHighPass; }
    LFO<double> const& getPitchLfo(int channel) const noexcept { return pitchLfo[channel]; }
    LFO<double> const& getAmplitudeLfo(int channel) const noexcept { return amplitudeLfo[channel]; }
    LFOWithSampleAndHold<double> const& getFlutter(int channel) const noexcept { return flutter[channel]; }
    Compressor<double> const& getDucker() const noexcept { return ducker; }
    int getMaximumModulation() const noexcept { return maximumModulation; }
    double getPitchModulationDepth() const noexcept { return pitchModulationDepth; }
    double getFeedbackRight() const noexcept { return feedbackRight; }
    double getWetLevelRight() const noexcept { return wetLevelRight; }
    double getCrossFeedbackLeftToRight() const noexcept { return crossFeedbackLeftToRight; }
    double getCrossFeedbackRightToLeft() const noexcept { return crossFeedbackRightToLeft; }
    double getStereoDeviationMs() const noexcept { return stereoDeviation; }
    double getPingPongFactor() const noexcept { return pingPongFactor; }
    double getSpread() const noexcept { return spread; }
    double getPanLeft() const noexcept { return panLeft; }
    double getPanRight() const noexcept { return panRight; }
    /** Runs this engine's forward lines on the rings of `owner`'s, for an owner of two engines of
        which only one processes at a time (the other one forgotten, reset, while it is idle). Both
        keep the same rate; the rings follow the owner's rate changes. Allocates nothing. */
    void shareLinesWith(LabDelayV2& owner);

    /** The delay in samples that reserveLongestDelay() makes room for at the current rate. */
    int getLongestDelaySamples() const;
    /** The longest tempo-synced delay at the current rate, samples (before the deviation). */
    int getLongestTempoDelaySamples() const;
    bool hasReverseMode() const noexcept { return reverseModeAvailable; }

    /** The ring-out time handed to the framework, milliseconds. */
    float computeLabTailMs() const;

protected:
    using Base::onSampleRateChange;

    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onBpmChange(float bpm) override;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void refreshTailSpilloverLength() override;
    void onParameterValueChange(int index, float value) override;
    void onDelayChanged(int samples) override;

    /** Sizes the forward and reverse lines for the longest delay at a rate (clears them). */
    void reserveLongestDelay(float sampleRate);
    int longestDelaySamplesAt(float sampleRate) const;
    /** Delay of one channel from a time or a tempo parameter, deviation applied, at least 1. */
    int channelDelayFromTime(int index, float value) const;
    int channelDelayFromTempo(float value, bool right) const;
    void setChannelDelay(int channel, int samples);
    void refreshActiveDelaySources();

    /** The read position of a channel (modulation and flutter applied). */
    double readPosition(int channel);
    double readLine(int channel, double position) const;
    /** The sample one delay back (what the feedback takes), and a write, on the current line. */
    double lineTail(int channel) const;
    void writeLine(int channel, double x);
    double loopChain(int channel, double u);
    double outputChain(int channel, double y);
    double amplitudeGain(int channel);
    /** The flutter's read offset: 0 without depth (its random source then stands still). */
    double flutterOffset(int channel);
    /** Puts a pitch smoother into the steady state of its LFO's current value. */
    void primePitchSmoother(int channel);
    /** Steps 1 to 8 of the stereo layouts: writes both lines, returns both wet reads. */
    void runLines(double feedL, double feedR, double& yL, double& yR);

    // The state, reachable by derived classes (and test fixtures that probe one section).
    Clipper clippers[2];
    Section loopHighPass[2];
    Section loopLowPass[2];
    Section outputHighPass[2];
    Section outputLowPass[2];
    Section peak1[2];
    Section peak2[2];
    Section pitchSmoother[2];
    Section sidechainHighPass;
    LFO<double> pitchLfo[2];
    LFO<double> amplitudeLfo[2];
    Section amplitudeSmoother[2];
    double pitchModulationDepth = 0.0;
    int maximumModulation = 0;
    Compressor<double> ducker;
    ReverseDelayLine<double> reverseLines[2];
    DelayLine<double>* currentLines[2];
    LFOWithSampleAndHold<double> flutter[2];
    double feedbackRight = 0.5;
    double wetLevelRight = 0.5;
    double crossFeedbackLeftToRight = 0.0;
    double crossFeedbackRightToLeft = 0.0;
    double stereoDeviation = 0.0; ///< milliseconds
    double pingPongFactor = 1.0;
    double spread = 0.5;
    double panLeft = 0.0;
    double panRight = 1.0;
    ProgrammableSpecializedAudioProcessor<double>* feedbackProcessor;
    /** Whether the feedback processor is the shared pass-through, whose copy the loop makes
        itself (no call per sample into the one instance every engine shares). */
    bool feedbackPassesThrough;
    double minimumDelay;
    double maximumDelay;
    bool reverseModeAvailable;
};

} // namespace Tavrel
