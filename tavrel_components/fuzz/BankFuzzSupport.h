#pragma once

// What the bank fuzzers share: the failure report, the rig they read banks for (its descriptor and
// program prototype), a backward-compatibility handler that counts what the programs lack, and
// JSON text of a value. No JUCE: the fuzz build has none.

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace BankFuzz
{
using namespace Tavrel;

[[noreturn]] inline void fail(char const* what)
{
    std::fprintf(stderr, "bank file check failed: %s\n", what);
    std::abort();
}

inline ApplicationDescriptor const& descriptor()
{
    static ApplicationDescriptor const d = [] {
        ApplicationDescriptor a;
        a.setName("Fuzz Rig");
        a.setInternalName("FuzzRig");
        a.setVendor("Fuzz Works");
        a.setVersion(1000);
        a.setNumParameters(8);
        return a;
    }();
    return d;
}

inline Program const& prototype()
{
    static Program const p = [] {
        Program q("Default", 8, "FuzzRig", String::null);
        q.registerParameter(0, "Gain", 0.5f, Range<float>(0.0f, 10.0f));
        q.registerParameter(1, "Tone", 0.5f, Range<float>(20.0f, 20000.0f, ScaleType::SlowStart, 9.0f, 0.0f));
        q.registerParameter(2, "Gain", 0.25f, Range<float>()); // a second parameter of the same name
        q.setParameterFlags(3, ParametricComponent::Flags::NotSaved);
        q.registerMetadata("Mode", Variant("Clean"));
        q.registerMetadata("Slots", Variant(Variant::Type::Array));
        q.setMetadataFlags("Slots", ParametricComponent::Flags::NotSaved);
        return q;
    }();
    return p;
}

/** Counts the names and keys the programs lack, so the handler path runs too. */
class CountingHandler : public ProgramBackwardCompatibilityHandler
{
public:
    CountingHandler() : ProgramBackwardCompatibilityHandler(3) {}
    void onParameterMissing(Program&, ParametricComponent::Parameter const&) const override { ++missing; }
    void onMetadataMissing(Program&, ParametricComponent::Metadata const&) const override { ++missing; }
    mutable long missing = 0;
};

inline std::string text(Variant const& v)
{
    String const s = JSONSerializer::serialize(v);
    return s.isNull() ? std::string() : std::string(s.getCharPointer());
}
} // namespace BankFuzz
