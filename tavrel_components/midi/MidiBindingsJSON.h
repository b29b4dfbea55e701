#pragma once

#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/Set.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Result.h"

#include <cstdint>

namespace Tavrel
{

class Program;

/** The bindings of one scope: control changes and program changes, each keyed by message
    number. A number's set holds its bindings in insertion order, at most one per target. */
struct MidiBindingMaps
{
    using Bindings = Set<MidiBinding>;
    /** The map of one kind; exchanging two maps copies nothing. */
    class Map : public HashMap<unsigned char, Bindings>
    {
    public:
        using HashMap<unsigned char, Bindings>::HashMap;
        void swapWith(Map& other) noexcept { swapFields(other); }
    };

    MidiBindingMaps() : cc(16, 0.75f), pc(16, 0.75f) {}

    Map& mapFor(std::int32_t messageType) noexcept { return messageType == MidiMessageType::ControlChange ? cc : pc; }
    Map const& mapFor(std::int32_t messageType) const noexcept
    {
        return messageType == MidiMessageType::ControlChange ? cc : pc;
    }

    /** Puts the binding into the set of its number in the map of its kind; a binding of the
        same target already there stays and the new one is dropped. */
    void add(MidiBinding const& binding, unsigned char number);

    /** Whether the number has a non-empty set. */
    static bool hasBindings(Map const& map, unsigned char number);

    /** The number's set, or null. Calls no hook and allocates nothing. */
    static Bindings const* find(Map const& map, unsigned char number) noexcept;

    void swapWith(MidiBindingMaps& other) noexcept
    {
        cc.swapWith(other.cc);
        pc.swapWith(other.pc);
    }

    void clear()
    {
        cc.clear();
        pc.clear();
    }

    Map cc;
    Map pc;
};

/** The JSON form of a scope's bindings: the global bindings file, imported and exported files
    and the bindings stored in a program all use it.

        { "CC" : [ { "7" : "Output Level", "Min" : 0, "Max" : 1, "Data" : null, "Tap" : false }, ... ],
          "PC" : [ ... ] }

    Each element's first member names the message number and the target (a parameter name of
    the prototype program, or a special target's name). */
struct MidiBindingsJSON
{
    /** Elements of one array beyond this make the whole document unreadable: a real document
        holds at most one element per target and number, and nobody binds that many. */
    static constexpr int maximumElementsPerArray = 16384;
    /** Larger files are refused before they are read. */
    static constexpr long long maximumFileSize = 8 * 1024 * 1024;

    /** Adds "CC" when the CC map has an entry and "PC" when the PC map has one (each an array,
        possibly empty) to an object variant (it becomes an object when it is not one). Bindings
        whose target has no name are left out: they could not be read back. */
    static void write(MidiBindingMaps const& maps, Program const& prototype, Variant& object);

    /** What a reader does with an element that fails its own tests (not an object, a number
        outside 0-127 or no number, an unknown target, limits that are no numbers). */
    enum class InvalidElements
    {
        /** Dropped; the rest is read (stored documents: presets, the global bindings file). */
        drop,
        /** The whole document is refused (a file the user imports). */
        refuse
    };

    /** Reads the form into `target` (which is replaced only on success). Invalid elements are
        handled as `invalid` says; `scope` becomes every binding's type. */
    static Result read(Variant const& json, Program const& prototype, MidiBinding::Type::Value scope,
                       MidiBindingMaps& target, InvalidElements invalid = InvalidElements::drop);

    /** The text of the form, as the writer of every stored document prints it. A file is always
        readable again: without any binding both lists are written, empty. */
    static String toText(MidiBindingMaps const& maps, Program const& prototype);

    /** Writes the text through a temporary file renamed over the target. Failure
        "Error writing file: " + full path (+ `failureSuffix`), the old file kept. */
    static Result writeFile(File const& file, String const& text, char const* failureSuffix);

    /** Reads a bindings file: "File does not exist: " + path, "File is too large for MIDI bindings: "
        + path, or "The selected file doesn't contain valid MIDI bindings data" when the text is not
        the form. */
    static Result readFile(File const& file, Program const& prototype, MidiBinding::Type::Value scope,
                           MidiBindingMaps& target, InvalidElements invalid = InvalidElements::drop);

    /** The target's name in the form: a special target's name, or the prototype's parameter name;
        the null string when the index names neither. */
    static String getTargetName(int parameterIndex, Program const& prototype);
};

} // namespace Tavrel
