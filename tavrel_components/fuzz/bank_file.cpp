// Bank-file text from outside: read as the bank loader reads it (parse, then the bank's fromJSON),
// and also as an aggregator, a program and a program built from its own JSON. Nothing may crash,
// hang or read outside the input; a bank that was read must be consistent (default index inside
// the programs, every program of the prototype's shape carrying the bank reference), its name
// must never place a file outside the presets folder, and writing it and reading it back must
// give the same bank.

#include "tavrel_components/fuzz/BankFuzzSupport.h"
#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using namespace Tavrel;
using namespace BankFuzz;

std::string bankText(ProgramBank const& bank)
{
    Variant v(Variant::Type::Object);
    bank.toJSON(v);
    return text(v);
}

/** The text as the loader gets it from a file: the bytes up to the first NUL, decoded as the
    file stream decodes them. */
String asReadFromFile(char const* bytes)
{
    return String(bytes);
}

void checkConsistent(ProgramBank const& bank)
{
    int const n = bank.size();
    int const d = bank.getDefaultProgramIndex();
    if (n == 0 ? d != -1 : (d < 0 || d >= n))
        fail("default program index outside the programs");
    for (int i = 0; i < n; ++i)
    {
        Program const& p = bank[i];
        if (p.getNumParameters() != prototype().getNumParameters())
            fail("a program does not have the prototype's parameters");
        if (!p.getBankName().equals(bank.getName()))
            fail("a program does not carry the bank's name");
        if (p.getBankVersion() != bank.getVersion())
            fail("a program does not carry the bank's version");
    }
}

void checkConfined(String const& bankName)
{
    static File const folder("/tmp/bank-fuzz-presets");
    Result outcome = Result::ok();
    File const file = JSONProgramBankPersistenceManager::getBankFile(folder, bankName, ".bank", outcome);
    if (outcome.success && !(file.getParentDirectory() == folder))
        fail("a bank name placed its file outside the presets folder");
    if (!outcome.success && !file.getFullPath().isNull())
        fail("a refused bank name still gave a file");
}

ProgramBank readBank(std::string const& json, Result& result)
{
    ProgramBank bank("Default", prototype(), &descriptor());
    Variant document(Variant::Type::Object);
    result = JSONParser::parse(asReadFromFile(json.c_str()), document);
    if (result.success)
        result = bank.fromJSON(document, nullptr);
    return bank;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The file's bytes as the loader holds them.
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    String const fileText = asReadFromFile(bytes.c_str());
    Variant document(Variant::Type::Object);
    if (!JSONParser::parse(fileText, document).success)
        return 0;

    CountingHandler const handler;
    ProgramBank bank("Default", prototype(), &descriptor());
    Result const read = bank.fromJSON(document, &handler);
    if (!read.success)
    {
        // A refused document changes neither the programs nor the name.
        ProgramBank untouched("Default", prototype(), &descriptor());
        untouched.setReadOnly(bank.isReadOnly());
        bank.getMetadata().clear();
        if (bankText(bank) != bankText(untouched))
            fail("a refused bank changed its programs");
    }
    else
    {
        checkConsistent(bank);
        checkConfined(bank.getName());
        handler.updateProgramBankToLatestVersion(bank);
        checkConsistent(bank);

        // Written once, the values take their six-decimal form; from then on they are stable.
        Result second = Result::ok();
        ProgramBank const generation2 = readBank(bankText(bank), second);
        if (!second.success)
            fail("a written bank does not read back");
        checkConsistent(generation2);
        Result third = Result::ok();
        ProgramBank const generation3 = readBank(bankText(generation2), third);
        if (!third.success || generation3.size() != generation2.size())
            fail("a rewritten bank does not read back");
        for (int i = 0; i < generation2.size(); ++i)
        {
            Variant a(Variant::Type::Object);
            Variant b(Variant::Type::Object);
            generation2[i].toJSON(a);
            generation3[i].toJSON(b);
            if (text(a) != text(b))
                fail("a program changed between two readings");
        }
        if (generation3.getDefaultProgramIndex() != generation2.getDefaultProgramIndex()
            || !generation3.getName().equals(generation2.getName())
            || generation3.getVersion() != generation2.getVersion()
            || generation3.isReadOnly() != generation2.isReadOnly())
            fail("the bank's fields changed between two readings");
    }

    // The same text as a bank list, a single program and a self-describing program.
    ProgramBankAggregator banks(&descriptor());
    if (banks.fromJSON(document).success)
    {
        int const d = banks.getDefaultProgramBankIndex();
        if (banks.size() == 0 ? d != -1 : (d < 0 || d >= banks.size()))
            fail("default bank index outside the banks");
        for (int i = 0; i < banks.size(); ++i)
            checkConfined(banks[i].getName());
        Variant out(Variant::Type::Object);
        banks.toJSON(out);
    }

    Program program(prototype());
    program.fromJSON(document, &handler);
    Variant out(Variant::Type::Object);
    program.toJSON(out);

    Program const built = Program::buildFromJSON(document);
    Variant builtOut(Variant::Type::Object);
    built.toJSON(builtOut);
    return 0;
}
