// Bank-file text from outside, read in outline (ProgramBank::fromJSONText) and read whole (parse,
// then fromJSON). Nothing may crash, hang or read outside the input. Where the whole reading
// succeeds the outline must succeed too, with the same bank, every preset reading late to the
// preset read whole; where the whole reading refuses the bank for a bank-level reason, the
// outline refuses it with the same message. Where the text is damaged only inside presets, the
// outline may take the bank: then every preset that reads is of the prototype's shape, and the
// bank is written only when none is damaged.

#include "tavrel_components/fuzz/BankFuzzSupport.h"
#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using namespace Tavrel;
using namespace BankFuzz;

std::string programText(Program const& program)
{
    Variant v(Variant::Type::Object);
    program.toJSON(v);
    return text(v);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);

    CountingHandler const wholeHandler;
    ProgramBank whole("Default", prototype(), &descriptor());
    Variant document(Variant::Type::Object);
    Result const parsed = JSONParser::parse(String(bytes.c_str()), document);
    Result const wholeRead = parsed.success ? whole.fromJSON(document, &wholeHandler) : parsed;

    CountingHandler const lateHandler;
    ProgramBank late("Default", prototype(), &descriptor());
    Result const lateRead = late.fromJSONText(std::make_shared<std::string const>(bytes), &lateHandler);

    if (wholeRead.success)
    {
        if (!lateRead.success)
            fail("the outline refused a bank the whole reading takes");
        if (late.size() != whole.size() || late.getDefaultProgramIndex() != whole.getDefaultProgramIndex()
            || !late.getName().equals(whole.getName()) || late.getVersion() != whole.getVersion()
            || late.isReadOnly() != whole.isReadOnly())
            fail("the outline's bank differs from the whole reading's");
        for (int i = 0; i < whole.size(); ++i)
        {
            if (!late.getProgramName(i).equals(whole.getProgramName(i)))
                fail("an outline's name differs from the whole reading's");
            if (!late.loadProgram(i).success)
                fail("a preset of a bank that reads whole is damaged in outline");
            if (programText(late.getProgram(i)) != programText(whole.getProgram(i)))
                fail("a preset read late differs from the preset read whole");
        }
        if (wholeHandler.missing != lateHandler.missing)
            fail("the handler heard of different names");
        return 0;
    }
    if (parsed.success)
    {
        if (lateRead.success || !lateRead.message.equals(wholeRead.message))
            fail("the outline refused the bank otherwise than the whole reading");
        return 0;
    }
    if (!lateRead.success)
        return 0; // refused both ways (the outline may name a bank-level fault the parser never reached)

    // Damage inside presets only: what reads is whole, and nothing damaged is written.
    bool damaged = false;
    for (int i = 0; i < late.size(); ++i)
    {
        Result const read = late.loadProgram(i);
        damaged = damaged || !read.success;
        Program const& p = late.getProgram(i);
        if (p.getNumParameters() != prototype().getNumParameters())
            fail("a preset does not have the prototype's parameters");
        if (!p.getBankName().equals(late.getName()))
            fail("a preset does not carry the bank's name");
    }
    Variant out(Variant::Type::Object);
    if (late.toJSONChecked(out).success == damaged)
        fail("the bank is written although a preset is damaged, or refused although none is");
    return 0;
}
