#pragma once

#include "tavrel_core/json/Variant.h"
#include "tavrel_core/text/String.h"

#include <cstdint>
#include <type_traits>

namespace Tavrel
{

/** The kinds of MIDI message a binding can listen to. */
struct MidiMessageType
{
    enum Value : std::int32_t
    {
        ControlChange = 0,
        ProgramChange = 1,
        /** A binding still waiting for its message (learning). */
        None = 3
    };
};

/** One MIDI assignment: which control change or program change drives which host parameter
    or special function, over which range.

    Two bindings are equal when they drive the same target (same `parameterIndex`); the sets of
    bindings on one message rely on that to hold one binding per target. */
class MidiBinding
{
public:
    using TavrelRelocatable = std::true_type;

    /** Where a binding lives: with the current program, or with the user. */
    struct Type
    {
        enum Value : std::int32_t
        {
            Preset = 0,
            Global = 1
        };
    };

    /** Targets that are functions of the application rather than host parameters. */
    struct SpecialParameterId
    {
        enum Value : std::int32_t
        {
            PresetNext = 0x10000,
            PresetPrevious = 0x10001,
            PresetUserSelected = 0x10002,
            TunerShowHide = 0x10003,
            MetronomeOnOff = 0x10004,
            TapTempo = 0x10005
        };
    };

    static constexpr std::int32_t firstSpecialParameterId = SpecialParameterId::PresetNext;
    static constexpr std::int32_t lastSpecialParameterId = SpecialParameterId::TapTempo;

    /** The empty binding: {preset, -1, no message, -1, 0, 1, null, not tap}. */
    MidiBinding() = default;

    MidiBinding(Type::Value bindingType, int bindingParameterIndex, MidiMessageType::Value bindingMessageType,
                int bindingMessageNumber, float minimum, float maximum, Variant const& extraData, bool isTap)
        : type(bindingType),
          parameterIndex(bindingParameterIndex),
          messageType(bindingMessageType),
          messageNumber(bindingMessageNumber),
          min(minimum),
          max(maximum),
          data(extraData),
          tap(isTap)
    {}

    /** Same target. No other field takes part. */
    bool operator==(MidiBinding const& other) const noexcept { return parameterIndex == other.parameterIndex; }
    bool operator!=(MidiBinding const& other) const noexcept { return !(*this == other); }

    /** Whether the target is one of the special functions. */
    bool isSpecial() const noexcept { return isSpecialParameterId(parameterIndex); }

    static bool isSpecialParameterId(int id) noexcept
    {
        return id >= firstSpecialParameterId && id <= lastSpecialParameterId;
    }

    /** The display name of a special target ("Preset - Next" ...); the empty string for any
        other id. */
    static String getName(int id);

    /** The special target whose name equals the text exactly (case-sensitive), or -1. */
    static int getIndex(String const& name);

    Type::Value type = Type::Preset;
    std::int32_t parameterIndex = -1;
    MidiMessageType::Value messageType = MidiMessageType::None;
    std::int32_t messageNumber = -1;
    float min = 0.0f;
    float max = 1.0f;
    /** Extra data; for "Preset - User selected" an object with the strings "Bank" and "Preset". */
    Variant data;
    /** The interval between two messages drives the parameter; `min` and `max` are then
        interval limits in milliseconds. */
    bool tap = false;
};

/** Names one bound message. */
struct MidiMessageReference
{
    std::int32_t messageType = MidiMessageType::None;
    std::uint8_t messageNumber = 0;
};

/** The message that completes a learning loop. Only its kind and number are used. */
struct MidiLearnMessage
{
    std::int32_t messageType = MidiMessageType::None;
    std::uint8_t messageNumber = 0;
    /** Controller value / 127; 0 for a program change. */
    float value = 0.0f;
    /** The velocity as the MIDI layer reports it; 0 for a program change. */
    float velocity = 0.0f;
};

/** What happened to a binding, as told to the binding-change listeners. */
struct MidiBindingChangeType
{
    enum Value : std::int32_t
    {
        Learnt = 0,
        MinimumChanged = 1,
        MaximumChanged = 2,
        Removed = 4
    };
};

/** What a MIDI-aware control asks for when the user wants to learn it. */
struct MidiLearnRequest
{
    struct Data
    {
        std::int32_t parameterIndex = -1;
        float min = 0.0f;
        float max = 1.0f;
        Variant data;
        bool tap = false;
    };

    /** 0 preset, 1 global. */
    std::int32_t type = MidiBinding::Type::Preset;
    Data data;
};

/** Receives learn requests from MIDI-aware controls. */
class MidiLearnListener
{
public:
    virtual ~MidiLearnListener() = default;
    virtual void onMidiLearn(MidiLearnRequest const&) {}
};

} // namespace Tavrel
