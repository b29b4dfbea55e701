/*
 * Mixes a click into the audio on every beat, choosing between an accent and a plain beat sample.
 * Tempo, signature and rate changes are turned into a beat length in samples and published through
 * atomics, with a counter that asks for a bar restart. The audio side takes these over at the
 * start of each fill, cuts the block at the beats and rewinds a player at each one. The processing
 * callbacks render clicks into a scratch buffer and add them to the input.
 */
#include "models/utilities/Metronome.h"

#include "models/utilities/MetronomeAudioData.h"
#include "tavrel_core/text/NumberText.h"
#include "tavrel_core/text/StringTokenizer.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

String const Metronome::Metadata::Bpm = "Bpm";
String const Metronome::Metadata::Signature = "Signature";

namespace
{
Range<float> linearRange(float minimum, float maximum)
{
    return Range<float>(minimum, maximum, ScaleType::Linear, 0.0f, 0.0f, true, true);
}
} // namespace

// The beat length starts at half a second, which matches the registered 120 bpm in 4/4.
// soundingPlayer points at a member, so it is never null.
Metronome::Metronome(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, 2, 2, 2, sampleRate),
      accentPlayer(sampleRate, false),
      beatPlayer(sampleRate, false),
      soundingPlayer(&accentPlayer),
      beatLength(static_cast<int>(sampleRate * 0.5f)),
      beatLengthSamples(static_cast<double>(sampleRate) * 0.5)
{
    accentPlayer.setAudioFileFromMemory(MetronomeAudioData::metronomeprimary_wav, MetronomeAudioData::wavSize, true,
                                        true);
    beatPlayer.setAudioFileFromMemory(MetronomeAudioData::metronomesecondary_wav, MetronomeAudioData::wavSize, true,
                                      true);
    registerParameter(Parameters::Status, "Status", 1.0f, linearRange(0.0f, 1.0f));
    registerParameter(Parameters::Level, "Level", 1.0f, linearRange(-18.0f, 0.0f));
    registerMetadata(Metadata::Bpm, Variant(120.0));
    registerMetadata(Metadata::Signature, Variant("4/4"));
    reloadProgram();
}

double Metronome::computeBeatLength(float sampleRate, int unit, float bpm) noexcept
{
    float const quarterNotes = static_cast<float>(unit) * bpm;
    // The tempo counts quarter notes, so the unit scales it: at 48 kHz and 120 bpm a unit of 4
    // gives 24000 samples, a unit of 8 gives 12000.
    double const length = static_cast<double>(sampleRate) * 60.0 / (static_cast<double>(quarterNotes) * 0.25);
    // A tempo that is not a positive number never reaches the next beat; an absurdly fast one
    // clicks on every sample.
    if (!(length >= 1.0))
        return length > 0.0 ? 1.0 : static_cast<double>(maximumBeatLength);
    // A tempo of 0 yields infinity and ends here. The upper limit also keeps the later conversions
    // to int in range.
    return std::min(length, static_cast<double>(maximumBeatLength));
}

int Metronome::getBeatLength() const noexcept
{
    return static_cast<int>(beatLengthSamples.load(std::memory_order_relaxed));
}

double Metronome::getBeatLengthFraction() const noexcept
{
    double const length = beatLengthSamples.load(std::memory_order_relaxed);
    return length - std::trunc(length);
}

String Metronome::getSignatureAsString(String const& separator) const
{
    return String(getBeatsPerBar(), "%i") + separator + String(getBeatUnit(), "%i");
}

// Reads the rate, unit and tempo currently stored, so callers must store a new value first.
void Metronome::publishBeatLength()
{
    beatLengthSamples.store(computeBeatLength(getSampleRate(), getBeatUnit(), getBpm()), std::memory_order_relaxed);
}

// Level is in decibels and becomes a linear gain, 10^(dB / 20): 0 dB gives 1, -18 dB about 0.126.
void Metronome::onParameterValueChange(int index, float value)
{
    float const status = getParameterValue(Parameters::Status);
    if (index == Parameters::Status)
        setProcessingMode(status >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
    else if (index == Parameters::Level)
        levelGain.store(std::pow(10.0, static_cast<double>(getParameterValueInRange(Parameters::Level)) * 0.05),
                        std::memory_order_relaxed);
}

// Accepts "6/8" or "6 / 8" and refuses "4/4/4" or a missing number. The outputs are written only
// on success. Ranges are not checked here: onMetadataValueChange() limits the numbers.
bool Metronome::parseSignature(String const& text, int& numerator, int& denominator)
{
    String const slash("/");
    if (text.countOccurencesOf(slash, 0) != 1)
        return false;
    StringTokenizer tokens(text, slash, false);
    if (tokens.countTokens() != 2)
        return false;
    String const first = tokens.nextToken().trim(L' ');
    String const second = tokens.nextToken().trim(L' ');
    if (first.getCharPointer() == nullptr || second.getCharPointer() == nullptr
        || !Characters::Conversion::isNumber(first.getCharPointer())
        || !Characters::Conversion::isNumber(second.getCharPointer()))
        return false;
    numerator = first.toInteger();
    denominator = second.toInteger();
    return true;
}

// Only the signature can be refused. A Bpm value that is not numeric passes here and is ignored
// when applied.
Result Metronome::onMetadataValueChangeRequested(String const& key, Variant const& value) const
{
    if (key.equals(Metadata::Signature))
    {
        int numerator = 0, denominator = 0;
        if (!value.isString() || !parseSignature(value.stringValue(), numerator, denominator))
            return Result(false, "KO");
    }
    return Result(true, "OK");
}

void Metronome::onMetadataValueChange(String const& key, Variant const& value)
{
    if (key.equals(Metadata::Bpm))
    {
        if (!value.isNumeric())
            return;
        float const bpm =
            value.isInteger() ? static_cast<float>(value.intValue()) : static_cast<float>(value.doubleValue());
        // Read before setBpm() overwrites it: setting 120 over 120 must still restart the bar,
        // which the direct call below does.
        float const old = getBpm();
        setBpm(bpm);
        if (old == bpm) // setBpm() only announces a change
            onBpmChange(bpm);
    }
    else if (key.equals(Metadata::Signature))
    {
        int numerator = 0, denominator = 0;
        // A program applied without the request check may hold any text: keep the signature then.
        if (!value.isString() || !parseSignature(value.stringValue(), numerator, denominator))
            return;
        // Both numbers are limited to 1 to 64, so "0/4" becomes one beat per bar and the unit can
        // never be a zero divisor.
        beatsPerBar.store(std::min(std::max(numerator, minimumBeatsPerBar), maximumBeatsPerBar),
                          std::memory_order_relaxed);
        beatUnit.store(std::min(std::max(denominator, minimumBeatsPerBar), maximumBeatsPerBar),
                       std::memory_order_relaxed);
        // No restart is requested, so a new signature takes effect within the running bar.
        publishBeatLength();
    }
}

// A counter, not a flag: the audio side compares it with its own copy and never writes it, and
// several requests between two blocks merge into one restart.
void Metronome::onBpmChange(float)
{
    publishBeatLength();
    restartRequests.fetch_add(1, std::memory_order_release);
}

// Players already at the new rate are skipped, which saves rebuilding their buffers. The beat
// length depends on the rate, so it is published again.
void Metronome::onSampleRateChange(float newRate)
{
    if (accentPlayer.getSampleRate() != newRate)
        accentPlayer.setSampleRate(newRate);
    if (beatPlayer.getSampleRate() != newRate)
        beatPlayer.setSampleRate(newRate);
    onBpmChange(getBpm());
}

void Metronome::onBlockSizeChange(int newSize)
{
    clickBuffer.setBlockSize(newSize);
}

// With the countdown and the beat count both at 0, the next fill starts the accent on its first
// sample.
void Metronome::restartBar() noexcept
{
    fractionCarry = 0.0;
    beatCount = 0;
    samplesToNextBeat = 0;
    soundingPlayer = &accentPlayer;
}

void Metronome::onMemoryReset()
{
    accentPlayer.resetMemory();
    beatPlayer.resetMemory();
    restartBar();
    // Marks pending requests as served, or the next block would restart the bar again.
    restartsTaken = restartRequests.load(std::memory_order_acquire);
}

void Metronome::takeOverSettings() noexcept
{
    double const length = beatLengthSamples.load(std::memory_order_relaxed);
    beatLength = static_cast<int>(length);
    beatLengthFraction = length - static_cast<double>(beatLength);
    unsigned const restarts = restartRequests.load(std::memory_order_acquire);
    if (restarts != restartsTaken)
    {
        restartsTaken = restarts;
        restartBar();
    }
    // A shorter beat (a new signature) also shortens the running countdown.
    samplesToNextBeat = std::min(samplesToNextBeat, beatLength);
}

void Metronome::fillBufferWithMetronomeAudioData(double* buffer, int n) noexcept
{
    if (n <= 0)
        return;
    takeOverSettings();
    int const bar = std::max(1, getBeatsPerBar());
    // No beat falls in this block, so the current click just rings on.
    if (samplesToNextBeat > n)
    {
        soundingPlayer->getAndAdvance(buffer, n);
        samplesToNextBeat -= n;
    }
    else
    {
        int pos = 0;
        while (pos < n)
        {
            int const left = n - pos;
            int const m = std::min(samplesToNextBeat, left);
            // At most one beat length per pass, so a pass holds one beat start at most and the
            // countdown stays within 0 to beatLength. With a length of 100, a countdown of 0 and n
            // = 256, clicks start at 0, 100 and 200, and 44 samples remain.
            int const segment = std::min(left, beatLength);
            soundingPlayer->getAndAdvance(buffer + pos, m);
            if (m == samplesToNextBeat)
            {
                if (beatCount % bar != 0)
                {
                    soundingPlayer = &beatPlayer;
                }
                else
                {
                    soundingPlayer = &accentPlayer;
                    beatCount = 0;
                }
                // Rewinds the chosen click. If the player changed, the tail of the previous one is
                // cut off here.
                soundingPlayer->resetMemory();
            }
            soundingPlayer->getAndAdvance(buffer + pos + m, segment - m);
            samplesToNextBeat -= segment;
            pos += segment;
            // A beat exactly at the block's end leaves 0 and is not counted yet; the next call
            // starts the same click again from its first sample and counts it then.
            if (samplesToNextBeat < 0)
            {
                // Carrying the fraction prevents drift: a length of 100.25 gives beats of 100,
                // 100, 100 and 101 samples.
                double const carried = beatLengthFraction + fractionCarry;
                samplesToNextBeat += static_cast<int>(static_cast<double>(beatLength) + carried);
                ++beatCount;
                fractionCarry = carried - std::trunc(carried);
            }
        }
    }
    double const gain = levelGain.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        buffer[i] *= gain;
}

// Each fill moves the beat clock on, so the pieces must follow in order: with a capacity of 512,
// 1000 samples are rendered as 512 and 488.
void Metronome::onProcessMono(double* input, double* output, int n)
{
    double* const click = clickBuffer[0];
    int const chunk = clickBuffer.getCapacity();
    for (int offset = 0; offset < n; offset += chunk)
    {
        int const m = std::min(chunk, n - offset);
        fillBufferWithMetronomeAudioData(click, m);
        for (int i = 0; i < m; ++i)
            output[offset + i] = input[offset + i] + click[i];
    }
}

// Renders once and copies; a second fill for the right channel would advance the beat clock twice.
void Metronome::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    onProcessMono(input, outputLeft, n);
    if (outputRight != outputLeft && n > 0)
        std::copy(outputLeft, outputLeft + n, outputRight);
}

// Both channels share one rendered click, so they stay in step.
void Metronome::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
{
    double* const click = clickBuffer[0];
    int const chunk = clickBuffer.getCapacity();
    for (int offset = 0; offset < n; offset += chunk)
    {
        int const m = std::min(chunk, n - offset);
        fillBufferWithMetronomeAudioData(click, m);
        for (int i = 0; i < m; ++i)
        {
            outputLeft[offset + i] = inputLeft[offset + i] + click[i];
            outputRight[offset + i] = inputRight[offset + i] + click[i];
        }
    }
}

} // namespace Tavrel
