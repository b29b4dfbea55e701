// Bindings-file text from outside, read as an import of the global bindings is read. Nothing may
// crash, hang or read outside the input; every binding read must be well-formed (number 0-127, a
// named target, limits in 0-1 unless it is a tap binding), and writing what was read and reading
// it back must give the same bindings (six decimals).

#include "tavrel_components/midi/MidiBindingsJSON.h"
#include "tavrel_components/parameters/Range.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
using namespace Tavrel;

[[noreturn]] void fail(char const* what)
{
    std::fprintf(stderr, "midi bindings check failed: %s\n", what);
    std::abort();
}

Program const& prototype()
{
    static Program const p = [] {
        Program program("Default", 3, "Rig", "Fuzz");
        program.registerParameter(0, "Output Level", 0.5f, Range<float>(0.0f, 1.0f));
        program.registerParameter(1, "Gain", 0.5f, Range<float>(0.0f, 1.0f));
        program.registerParameter(2, "Delay Time", 0.5f, Range<float>(0.0f, 1.0f));
        return program;
    }();
    return p;
}

void check(MidiBindingMaps::Map const& map, MidiMessageType::Value kind)
{
    for (auto const& entry : map)
    {
        for (int i = 0; i < entry.value.size(); ++i)
        {
            MidiBinding const& b = entry.value[i];
            if (entry.key > 127 || b.messageNumber != entry.key || b.messageType != kind)
                fail("message");
            if (MidiBindingsJSON::getTargetName(b.parameterIndex, prototype()).isNull())
                fail("target");
            if (!std::isfinite(b.min) || !std::isfinite(b.max))
                fail("limits not finite");
            if (!b.tap && (b.min < 0.0f || b.min > 1.0f || b.max < 0.0f || b.max > 1.0f))
                fail("limits outside 0..1");
        }
    }
}
/** Same numbers with the same bindings in the same order; the order of the numbers, which the
    form gives no meaning, may differ. */
bool sameBindings(MidiBindingMaps::Map const& a, MidiBindingMaps::Map const& b)
{
    if (a.getSize() != b.getSize())
        return false;
    for (auto const& entry : a)
    {
        MidiBindingMaps::Bindings const* other = MidiBindingMaps::find(b, entry.key);
        if (other == nullptr || other->size() != entry.value.size())
            return false;
        for (int i = 0; i < entry.value.size(); ++i)
        {
            MidiBinding const& x = entry.value[i];
            MidiBinding const& y = (*other)[i];
            // Compared as text: the text form itself loses the difference between 0 and 0.0.
            bool const sameData = JSONSerializer::serialize(x.data).equals(JSONSerializer::serialize(y.data));
            if (x.parameterIndex != y.parameterIndex || x.messageNumber != y.messageNumber || x.tap != y.tap
                || !sameData || std::fabs(x.min - y.min) > 1e-6f * (1.0f + std::fabs(x.min))
                || std::fabs(x.max - y.max) > 1e-6f * (1.0f + std::fabs(x.max)))
                return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Variant root;
    if (JSONParser::parse(reinterpret_cast<char const*>(data), size, root).failed())
        return 0;
    MidiBindingMaps maps;
    if (MidiBindingsJSON::read(root, prototype(), MidiBinding::Type::Global, maps).failed())
        return 0;
    check(maps.cc, MidiMessageType::ControlChange);
    check(maps.pc, MidiMessageType::ProgramChange);

    String const text = MidiBindingsJSON::toText(maps, prototype());
    Variant again;
    MidiBindingMaps back;
    if (JSONParser::parse(text, again).failed()
        || (!maps.cc.isEmpty() || !maps.pc.isEmpty()
                ? MidiBindingsJSON::read(again, prototype(), MidiBinding::Type::Global, back).failed()
                : false))
        fail("written text does not read back");
    if (!sameBindings(maps.cc, back.cc) || !sameBindings(maps.pc, back.pc))
        fail("round trip changed the bindings");
    return 0;
}
