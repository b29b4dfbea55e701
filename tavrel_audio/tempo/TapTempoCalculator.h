#pragma once

namespace Tavrel
{

/** Turns a series of taps into a tempo.

    Keeps the times of the last N taps and, once every one of the N − 1 gaps between them is at
    most the maximum interval, stores their mean as the tap rate (milliseconds) and reports the
    tempo from it, clamped to a range. The history starts at time 0, so after construction or a
    long pause the first N − 1 taps of a series are refused.

    Used on the message thread only. */
class TapTempoCalculator
{
public:
    TapTempoCalculator(int numTaps, long long maxIntervalMs, double minBpm, double maxBpm);
    ~TapTempoCalculator();

    TapTempoCalculator(TapTempoCalculator const&) = delete;
    TapTempoCalculator& operator=(TapTempoCalculator const&) = delete;

    /** Records a tap now (currentTimeMillis()); true when it completes an accepted series. */
    bool tap();

    /** Records a tap at a caller-given time in milliseconds (a MIDI message's time stamp). Times
        that run backwards give negative gaps, which count as within the limit. */
    bool tapAsync(long long timeMs);

    /** Mean gap of the last accepted series in milliseconds; -1 before the first one. */
    double getTapRateMillis() const noexcept { return tapRate; }

    /** 60000 / tap rate, limited to the maximum tempo; the minimum tempo when it is not above
        the minimum (also when it is not a number). */
    double getBpm() const noexcept;

    /** The clock of tap(): milliseconds of a monotonic clock, so that a change of the system time
        between two taps cannot make a gap. */
    static long long currentTimeMillis() noexcept;

    int getNumTaps() const noexcept { return numTaps; }
    long long getMaxIntervalMillis() const noexcept { return maxInterval; }

    /** The recorded tap times, newest first (getHistoryLength() entries; none for N ≤ 0). */
    long long const* getTapTimes() const noexcept { return tapTimes; }
    int getHistoryLength() const noexcept { return historyLength; }

private:
    int numTaps;
    long long maxInterval;
    double minBpm;
    double maxBpm;
    long long* tapTimes;
    int historyLength;
    double tapRate = -1.0;
};

} // namespace Tavrel
