// The looper's project reader over arbitrary bytes: it must never crash, hang or read outside the
// input, and whatever it accepts must hold values inside their ranges.

#include "Source/integrations/kobal/core/project/LooperProjectReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    LooperProject::Description d;
    if (!LooperProject::readText(reinterpret_cast<char const*>(data), size, d).empty())
        return 0;
    bool ok = d.rate > 0.0 && d.tempo > 0.0 && d.numerator >= 1 && d.denominator >= 1 && d.loopStart >= 0
              && d.loopEnd >= d.loopStart && d.master >= 0.0 && d.master <= 1.0 && d.tracks.size() <= 8;
    for (auto const& t : d.tracks)
    {
        ok = ok && t.level >= 0.0 && t.level <= 1.0 && t.pan >= -1.0 && t.pan <= 1.0;
        for (auto const& k : t.takes)
            ok = ok && k.start >= 0 && k.end >= k.start && k.startOffset >= 0 && k.endOffset <= 0
                 && LooperProject::confinedTakeName(k.name) == k.name;
    }
    if (!ok)
        std::abort();
    return 0;
}
