/*
 * Shifts the pitch of a mono signal with one of three phase vocoders or a filter bank, or passes a
 * delayed copy when no shift is wanted. Parameter and metadata changes only choose the wanted
 * routine and update the ratios; the processing path notices the difference at its next piece and
 * crossfades. A newly engaged routine starts cleared and stays silent until its output is valid,
 * and the delayed copy fills whatever share the shifters leave. The copy's delay is also the
 * reported latency.
 */
#include "models/transposer/Transposer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace Tavrel
{

// The value strings are compared exactly in refreshProcessCallback(), so a value carrying a
// changed or unknown text selects nothing new.
char const* const Transposer::Metadata::Algorithm = "Algorithm";
char const* const Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderLL = "Glissor LQ / LL";
char const* const Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderML = "Glissor MQ / ML";
char const* const Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderHL = "Glissor HQ / HL";
char const* const Transposer::Metadata::Value::AlgorithmCorvelPitchShifterMQ = "Brantle LQ / LL";

namespace
{
void prepareVocoder(PhaseLockedVocoder<double>& vocoder)
{
    vocoder.pitchRatio = 0.5;
    vocoder.boundaryMode = 1;
    vocoder.mergeRegions = true;
    // The vocoder's constructor has already replaced bandCount by the number of boundaries that
    // fitted, so the nominal number is put back before initialising again.
    vocoder.bandCount = 500;
    vocoder.initialize();
}
} // namespace

Transposer::Transposer(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      vocoderLL(1024, 128, 4, sampleRate),
      vocoderML(2048, 256, 4, sampleRate),
      vocoderHL(4096, 1024, 1, sampleRate),
      filterBankShifter(0.5f, 196, 4, 37.0f, sampleRate)
{
    prepareVocoder(vocoderLL);
    prepareVocoder(vocoderML);
    prepareVocoder(vocoderHL);
    // Needed before prepareDelayLine(), which sizes the ring by the longest latency.
    filterBankLatency = measureFilterBankDelay(sampleRate);

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    Range<float> const steps(-12.0f, 12.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    registerParameter(Parameters::Status, "Status", 1.0f, unit);
    registerParameter(Parameters::Shift, "Shift", 0.5f, steps);
    registerParameter(Parameters::SemitoneMode, "Semitone Mode", 1.0f, unit);
    registerMetadata(Metadata::Algorithm, Variant(String(Metadata::Value::AlgorithmCorvelPitchShifterMQ)));
    reloadProgram();
    // Also sets fadeLength, which the lines below use to start with the chosen routine fully faded
    // in.
    prepareDelayLine();
    engaged = routine;
    engagedFade = fadeLength;
}

// Divides 0 to 1 into 25 equal slots for −12 to 12 semitones. v = 0.5 gives 12.5, slot 12, so 0; v
// = 0.52 gives slot 13, so 1; v = 1 would be slot 25 and is held at 24, so 12.
int Transposer::quantiseShift(float v) noexcept
{
    float const scaled = v * 25.0f;
    int q = scaled >= 25.0f ? 24 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
    if (q > 24)
        q = 24;
    return q - 12;
}

void Transposer::refreshShift()
{
    float steps = 0.0f;
    if (getParameterValue(Parameters::SemitoneMode) >= 0.5f)
        steps = static_cast<float>(quantiseShift(getParameterValue(Parameters::Shift)));
    else
        steps = getParameterValueInRange(Parameters::Shift);
    // Twelve semitones double the frequency: 12 gives 2, −12 gives 0.5. All routines get the
    // ratio, including idle ones, so a later switch needs no update.
    float const ratio = std::pow(2.0f, steps / 12.0f);
    vocoderLL.pitchRatio = ratio;
    vocoderML.pitchRatio = ratio;
    vocoderHL.pitchRatio = ratio;
    FilterBank& bank = filterBankShifter.getFilterBank1();
    for (int g = 0; g < filterBankShifter.getShifterCount(); ++g)
    {
        FrequencyShifter& shifter = filterBankShifter.getShifter(g);
        for (int k = 0; k < 4; ++k)
        {
            // The filter bank moves each band by a fixed amount in hertz: at ratio 2 a band
            // centred on 440 moves up by 440. Each shifter serves four consecutive bands.
            float const c = bank.getCentreFrequency(4 * g + k);
            shifter.shift[k] = ratio * c - c;
        }
        shifter.refreshShift();
    }
    filterBankShifter.ratio = ratio;
}

// Chooses the routine without touching any audio state; processPiece() makes the switch.
void Transposer::refreshProcessCallback()
{
    // 0.5 is the middle of the range, a shift of zero. In semitone mode the whole slot around it
    // counts as zero, so it is mapped to exactly 0.5 for the test below.
    float v = getParameterValue(Parameters::Shift);
    if (getParameterValue(Parameters::SemitoneMode) >= 0.5f && quantiseShift(v) == 0)
        v = 0.5f;

    Variant const& value = getMetadataValue(Metadata::Algorithm);
    if (value.isString())
    {
        String const& name = value.stringValue();
        if (name.equals(Metadata::Value::AlgorithmPhaseLockedVocoderLL))
            algorithm = Routine::VocoderLL;
        else if (name.equals(Metadata::Value::AlgorithmPhaseLockedVocoderML))
            algorithm = Routine::VocoderML;
        else if (name.equals(Metadata::Value::AlgorithmPhaseLockedVocoderHL))
            algorithm = Routine::VocoderHL;
        else if (name.equals(Metadata::Value::AlgorithmCorvelPitchShifterMQ))
            algorithm = Routine::FilterBank;
    }

    bool const on = getParameterValue(Parameters::Status) >= 0.5f;
    if (!on || v == 0.5f)
        routine = Routine::NoShift;
    else
        routine = algorithm;
    // Uses algorithm, not routine, so that passing through a zero shift leaves the latency
    // unchanged; only switching Status off brings it to 0. Relaxed order is enough because no
    // other data is published with this number.
    copyDelay.store(on ? latencyOf(algorithm) : 0, std::memory_order_relaxed);
}

int Transposer::latencyOf(Routine which) const noexcept
{
    switch (which)
    {
        case Routine::VocoderLL:
            return vocoderLL.getLatency();
        case Routine::VocoderML:
            return vocoderML.getLatency();
        case Routine::VocoderHL:
            return vocoderHL.getLatency();
        case Routine::FilterBank:
            return filterBankLatency;
        default:
            return 0;
    }
}

int Transposer::measureFilterBankDelay(float rate)
{
    // The delay depends on the rate alone, and the measurement runs a tenth of a second of audio
    // through the whole bank: every transposer built or prepared at a rate already measured takes
    // the figure found then (never on the audio thread: preparing allocates as well).
    static std::mutex measuredLock;
    static std::vector<std::pair<float, int>> measured;
    {
        // Held for the lookup only, so other callers do not wait for a measurement. Two callers
        // with the same new rate may both measure and append; the lookup then returns the first
        // entry.
        std::lock_guard<std::mutex> const hold(measuredLock);
        for (auto const& [r, delay] : measured)
            if (r == rate)
                return delay;
    }
    int const delay = measureFilterBankDelayAfresh(rate);
    std::lock_guard<std::mutex> const hold(measuredLock);
    // Limits the list to 32 rates; further ones are measured at each call.
    if (measured.size() < 32)
        measured.emplace_back(rate, delay);
    return delay;
}

// Sends a single impulse through a bank set to zero shift and takes the position of the largest
// output as the delay. The impulse sits at sample 0, so that position needs no correction.
int Transposer::measureFilterBankDelayAfresh(float rate)
{
    CorvelPitchShifter shifter(0.5f, 196, 4, 37.0f, rate);
    for (int g = 0; g < shifter.getShifterCount(); ++g)
    {
        FrequencyShifter& group = shifter.getShifter(g);
        for (int k = 0; k < 4; ++k)
            group.shift[k] = 0.0f;
        group.refreshShift();
    }
    shifter.ratio = 1.0f;
    // A tenth of a second, 4800 samples at 48 kHz, rounded up to whole blocks by the loop. A delay
    // longer than that would not be found.
    int const length = static_cast<int>(std::ceil(0.1f * rate));
    int const block = shifter.getBlockSize();
    std::vector<float> in(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
    int peak = 0;
    // Below every magnitude, so the first sample sets the peak; on a tie the earlier sample stays.
    float largest = -1.0f;
    for (int done = 0; done < length; done += block)
    {
        std::fill(in.begin(), in.end(), 0.0f);
        if (done == 0)
            in[0] = 1.0f;
        shifter.process(in.data(), out.data(), block);
        for (int i = 0; i < block; ++i)
            if (std::fabs(out[static_cast<std::size_t>(i)]) > largest)
            {
                largest = std::fabs(out[static_cast<std::size_t>(i)]);
                peak = done + i;
            }
    }
    return peak;
}

// Reports the same number that delays the copy, so the two agree.
float Transposer::onLatencyRequested() const
{
    return static_cast<float>(copyDelay.load(std::memory_order_relaxed));
}

// Allocates and empties the ring. It covers the longest of the four latencies, so changing the
// algorithm does not need a new one.
void Transposer::prepareDelayLine()
{
    int longest = filterBankLatency;
    for (Routine r : {Routine::VocoderLL, Routine::VocoderML, Routine::VocoderHL})
        longest = std::max(longest, latencyOf(r));
    // A power of two lets a mask do the wrapping. The extra 1 is for the current sample: a latency
    // of 1000 gives 1024, one of 1024 gives 2048.
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(longest) + 1)
        size <<= 1;
    delayLine.assign(size, 0.0);
    delayMask = size - 1;
    delayWrite = 0;
    delayWritten = 0;
    // Five milliseconds, 240 samples at 48 kHz. At least 1, since processPiece() divides by it.
    fadeLength = std::max(1, static_cast<int>(std::lround(0.005 * static_cast<double>(getSampleRate()))));
    bool const on = getParameterValue(Parameters::Status) >= 0.5f;
    copyDelay.store(on ? latencyOf(algorithm) : 0, std::memory_order_relaxed);
}

void Transposer::onParameterValueChange(int index, float)
{
    if (index == Parameters::Status)
    {
        refreshProcessCallback();
    }
    else if (index == Parameters::Shift || index == Parameters::SemitoneMode)
    {
        refreshProcessCallback();
        refreshShift();
    }
}

// Accepts any string for the algorithm key. A text that matches no routine leaves the current
// algorithm in place.
Result Transposer::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    if (key.equals(Metadata::Algorithm) && value.isString())
        return Result(true, "OK", 0);
    return Result(false, "KO", 0);
}

void Transposer::onMetadataValueChange(String const& key, Variant const&)
{
    if (key.equals(Metadata::Algorithm))
        refreshProcessCallback();
}

// The routines take the new rate first, because the latencies read by prepareDelayLine() come from
// them. The chosen routine is then engaged at full level with no fade.
void Transposer::onSampleRateChange(float rate)
{
    vocoderLL.setSampleRate(rate);
    vocoderML.setSampleRate(rate);
    vocoderHL.setSampleRate(rate);
    filterBankShifter.setSampleRate(rate);
    filterBankLatency = measureFilterBankDelay(rate);
    prepareDelayLine();
    engaged = routine;
    engagedWait = 0;
    engagedFade = fadeLength;
    leaving = Routine::NoShift;
    leavingFade = 0;
}

void Transposer::onBlockSizeChange(int blockSize)
{
    vocoderLL.setBlockSize(blockSize);
    vocoderML.setBlockSize(blockSize);
    vocoderHL.setBlockSize(blockSize);
    filterBankShifter.setBlockSize(blockSize);
    // The scratch buffers never shrink, so a smaller block size keeps the larger capacity.
    floatScratch.setBlockSize(std::max(blockSize, floatScratch.getCapacity()));
    routineScratch.setBlockSize(std::max(blockSize, routineScratch.getCapacity()));
}

void Transposer::onMemoryReset()
{
    // Only the routine in use is cleared: it is heard at once. Another one is never heard before
    // engage() has cleared it (nothing fades out after a reset), so clearing all four here, which
    // costs milliseconds at the highest rates, would change nothing.
    resetRoutine(routine);
    delayWritten = 0; // the ring reads as zeroed from now on
    // Everything starts clean: the routine in use is heard at once, nothing fades.
    engaged = routine;
    engagedWait = 0;
    engagedFade = fadeLength;
    leaving = Routine::NoShift;
    leavingFade = 0;
}

void Transposer::resetRoutine(Routine which)
{
    switch (which)
    {
        case Routine::VocoderLL:
            vocoderLL.resetMemory();
            break;
        case Routine::VocoderML:
            vocoderML.resetMemory();
            break;
        case Routine::VocoderHL:
            vocoderHL.resetMemory();
            break;
        case Routine::FilterBank:
            filterBankShifter.resetMemory();
            break;
        default:
            break;
    }
}

void Transposer::runRoutine(Routine which, double* in, double* out, int n)
{
    switch (which)
    {
        case Routine::NoShift:
            std::copy(in, in + n, out);
            break;
        case Routine::VocoderLL:
            vocoderLL.process(in, out, n);
            break;
        case Routine::VocoderML:
            vocoderML.process(in, out, n);
            break;
        case Routine::VocoderHL:
            vocoderHL.process(in, out, n);
            break;
        case Routine::FilterBank:
            processCorvelPitchShifterLQ(in, out, n);
            break;
    }
}

// Makes next the sounding routine and lets the previous one fade out. At most two routines run at
// once, matching the two scratch buffers that processPiece() uses.
void Transposer::engage(Routine next)
{
    if (next == leaving && leavingFade > 0)
    {
        // Back to the routine still fading out: it fades in again from where it is.
        std::swap(engaged, leaving);
        std::swap(engagedFade, leavingFade);
        engagedWait = 0;
        // NoShift has no output of its own to fade; the delayed copy takes over the remaining
        // share.
        if (leaving == Routine::NoShift)
            leavingFade = 0;
        return;
    }
    // Only a routine that is already heard fades out, starting from its present level: one at 100
    // of 240 leaves from 100. One still waiting was silent and is simply dropped, while an earlier
    // fade-out goes on.
    if (engaged != Routine::NoShift && engagedWait == 0 && engagedFade > 0)
    {
        leaving = engaged;
        leavingFade = engagedFade;
    }
    engaged = next;
    engagedFade = 0;
    engagedWait = 0;
    if (next != Routine::NoShift)
    {
        // It resumes afresh: a vocoder's output is valid once its window holds what arrived from
        // now on; the filter bank's narrowest bands take about four times its delay to ring up.
        resetRoutine(next);
        // Until this count reaches zero the routine runs unheard.
        engagedWait = (next == Routine::FilterBank ? 4 : 1) * latencyOf(next);
    }
}

void Transposer::onProcessMono(double* in, double* out, int n)
{
    // Splits the block so that each piece fits the scratch buffers. At least 1, or the loop would
    // not advance.
    int const piece = std::max(1, routineScratch.getCapacity());
    for (int done = 0; done < n; done += piece)
        processPiece(in + done, out + done, std::min(piece, n - done));
}

void Transposer::processPiece(double* in, double* out, int n)
{
    if (routine != engaged)
        engage(routine);

    // Routines write to scratch first, because their outputs are weighted sample by sample with
    // the copy below.
    double* const engagedOut = routineScratch.getBuffer(0);
    double* const leavingOut = routineScratch.getBuffer(1);
    if (engaged != Routine::NoShift)
        runRoutine(engaged, in, engagedOut, n);
    if (leaving != Routine::NoShift && leavingFade > 0)
        runRoutine(leaving, in, leavingOut, n);

    std::size_t const delay = static_cast<std::size_t>(copyDelay.load(std::memory_order_relaxed));
    std::size_t const ringLength = delayLine.size();
    double const fade = static_cast<double>(fadeLength);
    for (int i = 0; i < n; ++i)
    {
        double const x = in[i];
        delayLine[delayWrite] = x;
        // Stops at the ring length. While it is at or below the delay, the slot to be read may
        // hold samples from before the reset.
        if (delayWritten < ringLength)
            ++delayWritten;
        // The sample `delay` samples before x, 0 when it was written before the last reset.
        double const copy = delay < delayWritten ? delayLine[(delayWrite - delay) & delayMask] : 0.0;
        // The same mask covers the unsigned wrap in the read above: position 3 minus delay 10 in a
        // ring of 16 gives 9.
        delayWrite = (delayWrite + 1) & delayMask;

        // Shares of 0.25 and 0.5 leave 0.25 for the copy. Shares of 0.8 and 0.7 add up to 1.5, so
        // y is divided by 1.5 and no copy is added.
        double y = 0.0;
        double heard = 0.0; // the share of the shifters
        if (engaged != Routine::NoShift)
        {
            if (engagedWait > 0)
                --engagedWait;
            else
            {
                // Read before the increment, so the first sample heard has weight 0 and full
                // weight comes fadeLength samples later.
                double const g = static_cast<double>(engagedFade) / fade;
                y += g * engagedOut[i];
                heard += g;
                if (engagedFade < fadeLength)
                    ++engagedFade;
            }
        }
        if (leavingFade > 0)
        {
            double const g = static_cast<double>(leavingFade) / fade;
            y += g * leavingOut[i];
            heard += g;
            if (--leavingFade == 0)
                leaving = Routine::NoShift;
        }
        // (A routine fading in while another fades out may briefly sum to more than one.)
        out[i] = heard < 1.0 ? y + (1.0 - heard) * copy : y / heard;
    }
}

// Converts to float and back around the filter bank, which works in single precision.
void Transposer::processCorvelPitchShifterLQ(double* in, double* out, int n)
{
    // Blocks larger than announced go in pieces that the scratch and the shifter hold.
    int const piece = std::max(1, std::min(floatScratch.getCapacity(), filterBankShifter.getBlockSize()));
    float* const a = floatScratch.getBuffer(0);
    float* const b = floatScratch.getBuffer(1);
    for (int done = 0; done < n; done += piece)
    {
        int const m = std::min(piece, n - done);
        for (int i = 0; i < m; ++i)
            a[i] = static_cast<float>(in[done + i]);
        filterBankShifter.process(a, b, m);
        for (int i = 0; i < m; ++i)
            out[done + i] = static_cast<double>(b[i]);
    }
}

} // namespace Tavrel
