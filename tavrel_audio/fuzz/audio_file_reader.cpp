// Feeds arbitrary bytes to the WAV/AIFF reader as an in-memory image: full decodes, windows and
// header-only loads into one object (so replacements of earlier samples are exercised too).
// Every decoded sample is read back, so a pointer or size that runs past the decode is caught.

#include "tavrel_audio/audiofile/AudioFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

volatile float sink;

void touchSamples(Tavrel::AudioFile const& file)
{
    float sum = 0.0f;
    for (unsigned c = 0; c < file.GetChannels(); ++c)
    {
        float const* p = file.GetSafePt(c, false);
        if (p == nullptr)
            return;
        for (unsigned i = 0; i < file.GetSize(); ++i)
            sum += p[i];
    }
    sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // An exact-size copy: the reader's stream must never step outside it.
    std::vector<unsigned char> image(data, data + size);
    unsigned char* bytes = image.empty() ? nullptr : image.data();
    unsigned const length = static_cast<unsigned>(image.size());

    Tavrel::AudioFile file;
    int const code = file.LoadFromMemory(bytes, length, 0, 0, false);
    if (code == 0)
        touchSamples(file);
    file.LoadFromMemory(bytes, length, 0, 20000, true);
    if (file.LoadFromMemory(bytes, length, 3, 5, false) == 0)
    {
        touchSamples(file);
        if (file.GetSize() > 5)
            std::abort();
    }
    file.LoadFromMemory(bytes, length, 0xFFFFFFF0u, 0, false);
    touchSamples(file);
    return 0;
}
