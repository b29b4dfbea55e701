#pragma once

/** Resources compiled into the module: the application icon in two sizes, as PNG files.

    The icons are stand-ins (a knob on a rounded panel) drawn deterministically at build time by
    tavrel_icon_generator, which writes their bytes into a generated source. They are constant
    data: valid at any time, static initialisation included, and loading the module draws
    nothing. */
namespace BinaryData
{
/** 512 × 512 PNG ("VQ_Icon_Mac_512x512.png"). */
extern char const* const VQ_Icon_Mac_512x512_png;
extern int const VQ_Icon_Mac_512x512_pngSize;

/** 256 × 256 PNG ("VQ_Icon_Win_256x256.png"). */
extern char const* const VQ_Icon_Win_256x256_png;
extern int const VQ_Icon_Win_256x256_pngSize;

constexpr int namedResourceListSize = 2;

/** "VQ_Icon_Mac_512x512_png", "VQ_Icon_Win_256x256_png". */
extern char const* const namedResourceList[namedResourceListSize];

/** "VQ_Icon_Mac_512x512.png", "VQ_Icon_Win_256x256.png", in the same order. */
extern char const* const originalFilenames[namedResourceListSize];

/** The bytes of the resource with that name and, through the reference, their count; null and
    0 for a null, empty or unknown name. Names are matched by their hash (31 × h + byte, bytes
    signed, 32-bit wrap-around) and then compared in full, so a name that only shares the hash
    finds nothing. */
char const* getNamedResource(char const* resourceName, int& dataSizeInBytes);

/** The file name of the named resource; null when there is none. */
char const* getNamedResourceOriginalFilename(char const* resourceName);
} // namespace BinaryData
