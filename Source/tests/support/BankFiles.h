#pragma once

// Bank files for the preset manager's tests: banks of presets told apart by their noise gate
// threshold, written into and read back from the plug-in's presets folder.

#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_components/programs/ProgramBankPersistenceManager.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace SarvikTestSupport
{
/** The file of a bank of that name in the presets folder. */
juce::File bankFile(juce::String const& name);

/** A bank of presets built from the template bank's prototype, each with the noise gate threshold
    given as its stored value, the prototype itself left out; its first preset is the current one.
    With `readOnly` the bank and every preset are read-only. */
Tavrel::ProgramBank gateBank(Tavrel::ProgramBank const& templateBank, juce::String const& name,
                             std::vector<std::pair<char const*, float>> const& presets, bool readOnly = false);

/** The bank as its file in the presets folder holds it (over the template bank's prototype and
    descriptor), or null when it cannot be read. */
std::unique_ptr<Tavrel::ProgramBank> readBankFile(Tavrel::ProgramBank const& templateBank,
                                                  Tavrel::ProgramBankPersistenceManager const& persistence,
                                                  Tavrel::ProgramBackwardCompatibilityHandler const& compatibility,
                                                  juce::String const& name);
} // namespace SarvikTestSupport
