/*
 * Holds an application's program banks in a set and tracks the current one by its position. Adding
 * a bank, removing one or reading the list back may adjust that position, since each can move the
 * current bank or change how many there are. For JSON, the two conversion methods share the key
 * strings below and leave the content of each element to the bank itself.
 */
#include "tavrel_components/programs/ProgramBankAggregator.h"

#include <utility>

namespace Tavrel
{

namespace
{
constexpr int initialBankCapacity = 16;

// Built on first use, so the order in which source files initialise their globals does not matter.
String const& programBanksKey()
{
    static String const key("Program Banks");
    return key;
}

String const& defaultProgramBankKey()
{
    static String const key("Default Program Bank");
    return key;
}

String const& nameKey()
{
    static String const key("Name");
    return key;
}

String const& freshBankName()
{
    static String const key("Default");
    return key;
}
} // namespace

ProgramBankAggregator::ProgramBankAggregator(ApplicationDescriptor const* descriptor)
    : banks(initialBankCapacity),
      defaultProgramBankIndex(-1),
      applicationDescriptor(descriptor)
{}

ProgramBankAggregator::~ProgramBankAggregator() = default;

int ProgramBankAggregator::getProgramBankIndex(String const& bankName) const
{
    if (bankName.isNull())
        return -1;
    for (int i = 0; i < banks.size(); ++i)
    {
        if (banks[i].getName().equalsIgnoreCase(bankName))
            return i;
    }
    return -1;
}

bool ProgramBankAggregator::isDefaultProgram(int bankIndex, int programIndex) const
{
    // The range test precedes the unchecked indexing because the default can be -1 or, after
    // removeAllProgramBanks, lie past the end.
    if (bankIndex != defaultProgramBankIndex || bankIndex < 0 || bankIndex >= banks.size())
        return false;
    return banks[bankIndex].getDefaultProgramIndex() == programIndex;
}

void ProgramBankAggregator::addProgramBank(ProgramBank const& bank, bool makeDefault)
{
    int const existing = getProgramBankIndex(bank.getName());
    if (existing >= 0)
    {
        // Assigning in place keeps every bank at its position, so the default and other held
        // indexes stay right.
        banks[existing] = bank;
        if (makeDefault)
            defaultProgramBankIndex = existing;
        return;
    }
    // When the set refuses the bank nothing was appended, so the default must not move to the last
    // position.
    if (!banks.add(bank))
        return;
    if (makeDefault || defaultProgramBankIndex == -1)
        defaultProgramBankIndex = banks.size() - 1;
}

void ProgramBankAggregator::removeProgramBank(int index)
{
    if (index < 0 || index >= banks.size())
        return;
    banks.remove(index);
    // With the default at 3, removing bank 1 makes it 2, while removing bank 5 leaves it at 3.
    if (index < defaultProgramBankIndex)
        --defaultProgramBankIndex;
}

void ProgramBankAggregator::removeAllProgramBanks()
{
    banks.clear();
}

void ProgramBankAggregator::toJSON(Variant& out) const
{
    if (!out.isObject())
        out = Variant(Variant::Type::Object);
    Variant bankArray(Variant::Type::Array);
    Array<Variant>& elements = bankArray.arrayValue();
    elements.ensureCapacity(banks.size());
    for (int i = 0; i < banks.size(); ++i)
    {
        elements.add(Variant(Variant::Type::Object));
        banks[i].toJSON(elements[i]);
    }
    out.objectValue().set(programBanksKey(), std::move(bankArray));
    out.objectValue().set(defaultProgramBankKey(), Variant(defaultProgramBankIndex));
}

Result ProgramBankAggregator::fromJSON(Variant const& json)
{
    if (!json.isObject())
        return Result(false, "JSON root is not an Object.", 0);
    Variant const& bankArray = json.objectValue().get(programBanksKey());
    if (!bankArray.isArray())
        return Result(false, "Program Banks not found.", 0);

    // The checks above come before this so that unusable JSON leaves the present banks in place.
    banks.clear();
    Array<Variant> const& elements = bankArray.arrayValue();
    for (int i = 0; i < elements.size(); ++i)
    {
        Variant const& element = elements[i];
        if (!element.isObject() || !element.objectValue().contains(nameKey()))
            continue;
        ProgramBank bank(freshBankName(), applicationDescriptor);
        if (bank.fromJSON(element, nullptr).success)
            banks.add(bank); // refused when a bank of that name (without regard to case) is there
    }

    Variant const& stored = json.objectValue().get(defaultProgramBankKey());
    int index = stored.isInteger() ? stored.intValue() : 0;
    // With three banks read, a stored 7 becomes 2 and a stored -4 becomes 0.
    if (banks.size() == 0)
        index = -1;
    else if (index < 0)
        index = 0;
    else if (index >= banks.size())
        index = banks.size() - 1;
    defaultProgramBankIndex = index;
    return Result(true, "OK", 0);
}

} // namespace Tavrel
