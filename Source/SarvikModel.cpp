/*
 * Turns the rows of the model table into descriptors and finds models by value or by display name.
 * A descriptor is made when its model is first asked for, then shared by all later callers. Name
 * lookups read the table directly and build no descriptor.
 */
#include "Source/SarvikModel.h"

#include "Source/graphics/resources/SarvikResourceLoader.h"

#include <utility>

namespace Sarvik
{

namespace
{
Model::Descriptor makeDescriptor(int v)
{
    juce::String const name = juce::String::fromUTF8(ModelTable::getName(v));
    // The supplier captures the name by value because it outlives this call. It asks the loader
    // for the picture at each call, not here.
    return Model::Descriptor(
        name, juce::String::fromUTF8(ModelTable::getDescription(v)), juce::String::fromUTF8(ModelTable::getTagText(v)),
        juce::String::fromUTF8(ModelTable::getSinceVersion(v)),
        Tavrel::BitMask(Model::TypeBit::of(ModelTable::getModuleType(v))), ModelTable::isNonLinear(v), [name] {
            return SarvikResourceLoader::getInstance().getImage(Tavrel::String(name.toRawUTF8()),
                                                                Tavrel::String("Selector.png"));
        });
}

template <int V>
Model::Descriptor const* descriptorOf()
{
    // Each V has its own static, initialised once even if several threads ask together, so the
    // returned pointer stays valid.
    static Model::Descriptor const descriptor = makeDescriptor(V);
    return &descriptor;
}

/** The descriptor of model v, one of V…; null when v is none of them. */
template <int... V>
Model::Descriptor const* descriptorAmong(int v, std::integer_sequence<int, V...>)
{
    // The fold stops at the first match and builds only that descriptor. For v = 3 it compares 0,
    // 1 and 2, then builds number 3; for v = 9 nothing matches and null remains.
    Model::Descriptor const* found = nullptr;
    (void)((v == V && (found = descriptorOf<V>()) != nullptr) || ...);
    return found;
}
} // namespace

Model::Descriptor::Descriptor(juce::String n, juce::String d, juce::String const& tagText, juce::String since,
                              Tavrel::BitMask t, bool nl, ImageSupplier supplier)
    : name(std::move(n)),
      description(std::move(d)),
      sinceVersion(std::move(since)),
      type(t),
      nonLinear(nl),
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
    return descriptorAmong(static_cast<int>(value), std::make_integer_sequence<int, count>());
}

bool Model::hasOneNamed(juce::String const& name)
{
    for (int v = 0; v < count; ++v)
        if (name == juce::String::fromUTF8(ModelTable::getName(v)))
            return true;
    return false;
}

Model::Value Model::fromName(juce::String const& name)
{
    for (int v = 0; v < count; ++v)
        if (name == juce::String::fromUTF8(ModelTable::getName(v)))
            return static_cast<Value>(v);
    return King;
}

juce::String Model::getName(Value value)
{
    // The range check comes first, so the table is not asked for a row it lacks.
    return isValid(value) ? juce::String::fromUTF8(ModelTable::getName(value)) : juce::String();
}

} // namespace Sarvik
