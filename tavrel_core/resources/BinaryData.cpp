/*
 * Finds the compiled-in icons by resource name and maps a resource name to its original file name.
 * The byte lookup compares a hash first and the full text second. The file name lookup walks
 * namedResourceList and uses the index it finds in originalFilenames, so both lists must keep the
 * same order.
 */
#include "tavrel_core/resources/BinaryData.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::int32_t hashOf(char const* text)
{
    std::uint32_t h = 0;
    // Going through signed char gives the same hash whether plain char is signed or not: byte 0xE9
    // adds -23. Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined.
    for (; *text != 0; ++text)
        h = 31u * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*text)));
    return static_cast<std::int32_t>(h);
}

constexpr std::int32_t macHash = hashOf("VQ_Icon_Mac_512x512_png");
constexpr std::int32_t winHash = hashOf("VQ_Icon_Win_256x256_png");
static_assert(macHash != winHash, "the two resource names need distinct hashes");
} // namespace

namespace BinaryData
{
// The icons themselves (VQ_Icon_*_png and their sizes) are drawn at build time into a generated
// source; see tavrel_core/generators/IconGenerator.cpp.

char const* const namedResourceList[namedResourceListSize] = {"VQ_Icon_Mac_512x512_png", "VQ_Icon_Win_256x256_png"};
char const* const originalFilenames[namedResourceListSize] = {"VQ_Icon_Mac_512x512.png", "VQ_Icon_Win_256x256.png"};

char const* getNamedResource(char const* resourceName, int& dataSizeInBytes)
{
    // Set before any return, so a failed lookup reports 0 and not the caller's old value.
    dataSizeInBytes = 0;
    if (resourceName == nullptr || resourceName[0] == 0)
        return nullptr;
    std::int32_t const hash = hashOf(resourceName);
    if (hash == macHash && std::strcmp(resourceName, "VQ_Icon_Mac_512x512_png") == 0)
    {
        dataSizeInBytes = VQ_Icon_Mac_512x512_pngSize;
        return VQ_Icon_Mac_512x512_png;
    }
    if (hash == winHash && std::strcmp(resourceName, "VQ_Icon_Win_256x256_png") == 0)
    {
        dataSizeInBytes = VQ_Icon_Win_256x256_pngSize;
        return VQ_Icon_Win_256x256_png;
    }
    return nullptr;
}

char const* getNamedResourceOriginalFilename(char const* resourceName)
{
    // strcmp needs a non-null pointer; an empty name may go on and matches no entry.
    if (resourceName == nullptr)
        return nullptr;
    for (int i = 0; i < namedResourceListSize; ++i)
    {
        if (std::strcmp(namedResourceList[i], resourceName) == 0)
            return originalFilenames[i];
    }
    return nullptr;
}
} // namespace BinaryData
