/*
 * Points the preset text straight at the byte array embedded by the build, viewed as characters,
 * so nothing is copied or allocated.
 */
#include "Source/core/SarvikFactoryPresets.h"

#include <cstddef>

// Source/core/resources/FactoryProgram.json, embedded by the build (cmake/EmbedBinaryData.cmake).
namespace FactoryProgramText
{
extern unsigned char const FactoryProgram_json[];
extern std::size_t const FactoryProgram_json_size;
} // namespace FactoryProgramText

char const* const SarvikFactoryPresets::default_program =
    reinterpret_cast<char const*>(FactoryProgramText::FactoryProgram_json);
