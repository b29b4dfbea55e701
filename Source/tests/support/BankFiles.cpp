/*
 * Builds banks of presets that differ in their noise gate threshold, and loads banks from the
 * presets folder. Both take prototype and descriptor from a template bank, and readBankFile finds
 * its file through bankFile.
 */
#include "Source/tests/support/BankFiles.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/tests/support/EditorFixtures.h"

namespace SarvikTestSupport
{
juce::File bankFile(juce::String const& name)
{
    // The suffix is appended as is: "Lead" gives "Lead.bank", so pass names without it.
    return presetsFolder().getChildFile(name + ".bank");
}

Tavrel::ProgramBank gateBank(Tavrel::ProgramBank const& templateBank, juce::String const& name,
                             std::vector<std::pair<char const*, float>> const& presets, bool readOnly)
{
    constexpr int gate = SarvikAudioApplication::Parameter::NoiseGateThreshold;
    Tavrel::Program const& prototype = templateBank.getPrototypeProgram();
    Tavrel::ProgramBank bank(Tavrel::String(name), prototype, templateBank.getApplicationDescriptor());
    for (auto const& p : presets)
    {
        Tavrel::Program program = Tavrel::Program::buildFromPrototype(Tavrel::String(p.first), prototype);
        program.setParameterValue(gate, p.second);
        // Follows the threshold change so that the default includes it.
        program.setCurrentParametersAsDefaultValue();
        program.setReadOnly(readOnly);
        bank.addProgram(program, false);
    }
    // Looked up by name, so presets need names other than the prototype's.
    bank.removeProgram(bank.getProgramIndex(prototype.getName()));
    bank.setReadOnly(readOnly);
    // Set after the removal, which can shift indices: for presets A and B, 0 then means A.
    bank.setDefaultProgramIndex(0);
    return bank;
}

std::unique_ptr<Tavrel::ProgramBank> readBankFile(Tavrel::ProgramBank const& templateBank,
                                                  Tavrel::ProgramBankPersistenceManager const& persistence,
                                                  Tavrel::ProgramBackwardCompatibilityHandler const& compatibility,
                                                  juce::String const& name)
{
    auto bank = std::make_unique<Tavrel::ProgramBank>(Tavrel::String("?"), templateBank.getPrototypeProgram(),
                                                      templateBank.getApplicationDescriptor());
    // A failed load drops the bank, so callers must check for null.
    if (persistence.loadFromFile(Tavrel::File(bankFile(name)), *bank, &compatibility).failed())
        return nullptr;
    return bank;
}
} // namespace SarvikTestSupport
