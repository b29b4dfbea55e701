#pragma once

// The VST3 class identifiers of the plug-in, as 16 bytes in the order a VST3 host reads them from
// the plug-in's class factory. Needs neither JUCE nor the VST3 SDK.
//
// Two derivations exist, both those of JUCE's VST3 wrapper:
//
// - From a VST2 plug-in code (the wrapper built with JUCE_VST3_CAN_REPLACE_VST2=1, so that a host
//   can swap an old VST2 instance for this VST3 one): 'V', 'S', then 'T' for the component or 'E'
//   for the edit controller, the four-character code most significant byte first, then the first
//   nine characters of the plug-in name lower-cased, zero-padded. JUCE 7 computes this in
//   getUUIDForVST2ID from JucePlugin_VSTUniqueID (which defaults to the plug-in code) and
//   JucePlugin_Name.
// - From the manufacturer and plug-in codes: two fixed words chosen by the interface type, then
//   the manufacturer code and the plug-in code, each most significant byte first. JUCE 7 declares
//   its audio processor interface this way (DECLARE_CLASS_IID with 0x0101ABAB, 0xABCDEF01), and
//   its component and controller too when the VST2 replacement is off.
//
// On Windows the VST3 SDK lays the first eight bytes out as a COM GUID (the first word and the two
// half-words of the second little-endian); `comLayout` selects that layout.
//
// The compatibility interface (type 2) exists in newer wrappers only, which declare a
// compatibility class naming the classes this plug-in can replace; JUCE 7's wrapper has none, so
// its identifier is computed here but no JUCE 7 bundle reports it.

#include <array>
#include <cstdint>

namespace Tavrel
{
namespace juce_ext
{
namespace VST3ClassIds
{

using Id = std::array<std::uint8_t, 16>;

/** The interfaces a wrapper gives identifiers to; the numbers are the wrapper's. */
enum class InterfaceType : int
{
    ara = 0,
    controller = 1,
    compatibility = 2,
    component = 3,
    processor = 4
};

#if defined(_WIN32)
inline constexpr bool platformUsesComLayout = true;
#else
inline constexpr bool platformUsesComLayout = false;
#endif

/** A four-character code as the integer JUCE builds from it: first character most significant. */
constexpr std::uint32_t fourCharCode(char const (&code)[5]) noexcept
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8)
           | static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

namespace detail
{
constexpr void putWord(Id& id, int at, std::uint32_t word) noexcept
{
    id[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(word >> 24);
    id[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(word >> 16);
    id[static_cast<std::size_t>(at + 2)] = static_cast<std::uint8_t>(word >> 8);
    id[static_cast<std::size_t>(at + 3)] = static_cast<std::uint8_t>(word);
}

constexpr void swapBytes(Id& id, std::size_t a, std::size_t b) noexcept
{
    std::uint8_t const t = id[a];
    id[a] = id[b];
    id[b] = t;
}

/** GUID layout: the first word and the two half-words that follow it little-endian. */
constexpr void toComLayout(Id& id) noexcept
{
    swapBytes(id, 0, 3);
    swapBytes(id, 1, 2);
    swapBytes(id, 4, 5);
    swapBytes(id, 6, 7);
}
} // namespace detail

/** The identifier of interface `type` of a plug-in that replaces the VST2 plug-in `pluginCode`
    named `pluginName` (UTF-8; bytes are lower-cased in the ASCII range only, as JUCE 7 does).
    Only the component and the controller have such an identifier; for the other types the
    third byte is zero. */
constexpr Id convertVST2PluginId(std::uint32_t pluginCode, char const* pluginName, InterfaceType type,
                                 bool comLayout = platformUsesComLayout) noexcept
{
    Id id{};
    id[0] = 'V';
    id[1] = 'S';
    id[2] = type == InterfaceType::component ? 'T' : type == InterfaceType::controller ? 'E' : 0;
    id[3] = static_cast<std::uint8_t>(pluginCode >> 24);
    id[4] = static_cast<std::uint8_t>(pluginCode >> 16);
    id[5] = static_cast<std::uint8_t>(pluginCode >> 8);
    id[6] = static_cast<std::uint8_t>(pluginCode);
    bool ended = pluginName == nullptr;
    for (std::size_t i = 7; i < id.size() && !ended; ++i)
    {
        auto c = static_cast<std::uint8_t>(pluginName[i - 7]);
        if (c == 0)
            ended = true;
        else
            id[i] = (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
    }
    if (comLayout)
        detail::toComLayout(id);
    return id;
}

/** The identifier of interface `type` of a plug-in with the given manufacturer and plug-in codes. */
constexpr Id convertJucePluginId(std::uint32_t manufacturerCode, std::uint32_t pluginCode, InterfaceType type,
                                 bool comLayout = platformUsesComLayout) noexcept
{
    std::uint32_t const first = type == InterfaceType::processor ? 0x0101ABABu : 0xABCDEF01u;
    std::uint32_t second = 0;
    switch (type)
    {
        case InterfaceType::ara:
            second = 0xA1B2C3D4u;
            break;
        case InterfaceType::controller:
            second = 0x1234ABCDu;
            break;
        case InterfaceType::compatibility:
            second = 0xC0DEF00Du;
            break;
        case InterfaceType::component:
            second = 0x9182FAEBu;
            break;
        case InterfaceType::processor:
            second = 0xABCDEF01u;
            break;
    }
    Id id{};
    detail::putWord(id, 0, first);
    detail::putWord(id, 4, second);
    detail::putWord(id, 8, manufacturerCode);
    detail::putWord(id, 12, pluginCode);
    if (comLayout)
        detail::toComLayout(id);
    return id;
}

//======================================================================================================
// The plug-in's own codes. The build (plugin/CMakeLists.txt) must give JUCE the same: plug-in code
// and VST2 unique id "KVRX", manufacturer code "VQRN", product name "Brevanti Lumo OD", and the
// VST2 replacement switched on. Released identifiers never change: hosts store them in sessions.

inline constexpr char pluginCodeText[] = "KVRX";
inline constexpr char manufacturerCodeText[] = "VQRN";
inline constexpr char pluginNameText[] = "Brevanti Lumo OD";

constexpr Id componentId(bool comLayout = platformUsesComLayout) noexcept
{
    return convertVST2PluginId(fourCharCode(pluginCodeText), pluginNameText, InterfaceType::component, comLayout);
}

constexpr Id controllerId(bool comLayout = platformUsesComLayout) noexcept
{
    return convertVST2PluginId(fourCharCode(pluginCodeText), pluginNameText, InterfaceType::controller, comLayout);
}

constexpr Id processorId(bool comLayout = platformUsesComLayout) noexcept
{
    return convertJucePluginId(fourCharCode(manufacturerCodeText), fourCharCode(pluginCodeText),
                               InterfaceType::processor, comLayout);
}

constexpr Id compatibilityId(bool comLayout = platformUsesComLayout) noexcept
{
    return convertJucePluginId(fourCharCode(manufacturerCodeText), fourCharCode(pluginCodeText),
                               InterfaceType::compatibility, comLayout);
}

} // namespace VST3ClassIds
} // namespace juce_ext
} // namespace Tavrel
