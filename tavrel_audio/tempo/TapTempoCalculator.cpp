#include "tavrel_audio/tempo/TapTempoCalculator.h"

#include "tavrel_dsp/memory/AlignedVector.h"

#include <chrono>
#include <cstring>

namespace Tavrel
{

TapTempoCalculator::TapTempoCalculator(int taps, long long maxIntervalMs, double minimumBpm, double maximumBpm)
    : numTaps(taps),
      maxInterval(maxIntervalMs),
      minBpm(minimumBpm),
      maxBpm(maximumBpm),
      tapTimes(AlignedMemory::allocate<long long>(taps)),
      historyLength(taps > 0 ? taps : 0)
{}

TapTempoCalculator::~TapTempoCalculator()
{
    AlignedMemory::release<16>(tapTimes);
}

long long TapTempoCalculator::currentTimeMillis() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool TapTempoCalculator::tap()
{
    return tapAsync(currentTimeMillis());
}

bool TapTempoCalculator::tapAsync(long long timeMs)
{
    if (numTaps <= 1)
    {
        // No history to measure against: a single tap is a series of its own, with a rate of
        // 0 / 0 (not a number). Without any history (N ≤ 0) nothing is stored.
        if (tapTimes != nullptr)
            tapTimes[0] = timeMs;
        tapRate = 0.0 / static_cast<double>(numTaps - 1);
        return true;
    }

    std::memmove(tapTimes + 1, tapTimes, sizeof(long long) * static_cast<unsigned>(numTaps - 1));
    tapTimes[0] = timeMs;

    long long sum = 0;
    for (int k = 1; k < numTaps; ++k)
    {
        long long gap = 0;
        // Caller-given times far apart cannot form a gap that fits: such a gap exceeds any limit.
        if (__builtin_sub_overflow(tapTimes[k - 1], tapTimes[k], &gap) || gap > maxInterval)
            return false;
        if (__builtin_add_overflow(sum, gap, &sum))
            return false;
    }
    tapRate = static_cast<double>(sum) / static_cast<double>(numTaps - 1);
    return true;
}

double TapTempoCalculator::getBpm() const noexcept
{
    double const b = 60000.0 / tapRate;
    if (b > minBpm)
        return b < maxBpm ? b : maxBpm;
    return minBpm;
}

} // namespace Tavrel
