#include "Source/SarvikModel.h"

#include "Source/graphics/resources/SarvikResourceLoader.h"

namespace Sarvik
{

namespace
{
struct Entry
{
    char const* name;
    char const* description;
    char const* tags;
    char const* since;
    std::uint64_t type;
    bool nonLinear;
};

// Display texts are UTF-8 (the descriptions carry trademark signs).
Entry const entries[Model::count] = {
    {"King", "Based on an AnalogMan\xc2\xa9 King Of Tone\xc2\xa9", "Overdrive,Distortion", "", Model::TypeBit::Stompbox, true},
    {"Comp", "3 knobs guitar compressor", "Dynamics", "", Model::TypeBit::Stompbox, true},
    {"Scream", "Based on an Ibanez\xc2\xa9 TS10 Tube Screamer\xe2\x84\xa2", "Overdrive", "", Model::TypeBit::Stompbox, true},
    {"Rattus", "Based on a ProCo\xe2\x84\xa2 Rat\xe2\x84\xa2 v2", "Distortion", "", Model::TypeBit::Stompbox, true},
    {"Brevanti Lumo Overdrive", "Based on a Brevanti Lumo Overdrive", "Modern,High-Watt,Head,Class AB,Metal,Rock", "2024.03",
     Model::TypeBit::Amplifier, true},
    {"Dual Delay", "Stereo Delay with filters and modulation", "Ambience", "", Model::TypeBit::Effect, false},
    {"Reverb", "Multi-model reverb", "Ambience", "", Model::TypeBit::Effect, false},
    {"Chorus", "Multivoiced Creative Chorus", "Ambience,Modulation", "", Model::TypeBit::Effect, false},
};

Model::Descriptor makeDescriptor(int v)
{
    Entry const& e = entries[v];
    juce::String const name = juce::String::fromUTF8(e.name);
    return Model::Descriptor(name, juce::String::fromUTF8(e.description), juce::String::fromUTF8(e.tags),
                             juce::String::fromUTF8(e.since), Tavrel::BitMask(e.type), e.nonLinear,
                             [name] { return SarvikResourceLoader::getInstance().getImage(Tavrel::String(name.toRawUTF8()), Tavrel::String("Selector.png")); });
}

template <int V>
Model::Descriptor const* descriptorOf()
{
    static Model::Descriptor const descriptor = makeDescriptor(V);
    return &descriptor;
}
} // namespace

Model::Descriptor::Descriptor(juce::String n, juce::String d, juce::String const& tagText, juce::String since,
                              Tavrel::BitMask t, bool nl, ImageSupplier supplier)
    : name(std::move(n)), description(std::move(d)), sinceVersion(std::move(since)), type(t), nonLinear(nl),
      backgroundImageSupplier(std::move(supplier))
{
    // Split at every comma, honouring double quotes, trimming nothing.
    tags.addTokens(tagText, ",", "\"");
}

bool Model::Descriptor::hasTag(juce::String const& tag) const
{
    return tags.contains(tag.trim(), true);
}

bool Model::Descriptor::hasAnyTag(juce::StringArray const& wanted) const
{
    for (juce::String const& tag : wanted)
        if (tags.contains(tag, true))
            return true;
    return false;
}

Model::Descriptor const* Model::getDescriptor(Value value)
{
    switch (static_cast<int>(value))
    {
        case 0: return descriptorOf<0>();
        case 1: return descriptorOf<1>();
        case 2: return descriptorOf<2>();
        case 3: return descriptorOf<3>();
        case 4: return descriptorOf<4>();
        case 5: return descriptorOf<5>();
        case 6: return descriptorOf<6>();
        case 7: return descriptorOf<7>();
        default: return nullptr;
    }
}

bool Model::hasOneNamed(juce::String const& name)
{
    for (Entry const& e : entries)
        if (name == juce::String::fromUTF8(e.name))
            return true;
    return false;
}

Model::Value Model::fromName(juce::String const& name)
{
    for (int v = 0; v < count; ++v)
        if (name == juce::String::fromUTF8(entries[v].name))
            return static_cast<Value>(v);
    return King;
}

juce::String Model::getName(Value value)
{
    int const v = static_cast<int>(value);
    return v >= 0 && v < count ? juce::String::fromUTF8(entries[v].name) : juce::String();
}

} // namespace Sarvik
