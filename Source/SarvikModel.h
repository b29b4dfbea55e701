#pragma once

#include "Source/core/SarvikModelTable.h"
#include "tavrel_core/containers/BitMask.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace Sarvik
{

/** The fixed catalogue of the eight models that can be placed in the rig, as the editor sees it:
    the values and columns of the core's table (`Sarvik::ModelTable`, one row a model) with a
    descriptor per model. The display name is a model's identity everywhere: the "Model" of a
    module program, its image archive's name and its default-settings file's name. */
struct Model : ModelTable
{
    /** Slot kinds, as bits of a descriptor's type. */
    struct TypeBit
    {
        static constexpr std::uint64_t Stompbox = 1;
        static constexpr std::uint64_t Amplifier = 2;
        static constexpr std::uint64_t Cabinet = 4;
        static constexpr std::uint64_t Effect = 16;

        /** The bit of a slot kind. */
        static constexpr std::uint64_t of(Slot::Type::Value kind) noexcept
        {
            return kind == Slot::Type::Amplifier ? Amplifier
                   : kind == Slot::Type::Cabinet ? Cabinet
                   : kind == Slot::Type::Effect  ? Effect
                                                 : Stompbox;
        }
    };

    class Descriptor
    {
    public:
        using ImageSupplier = std::function<juce::Image()>;

        Descriptor(juce::String name, juce::String description, juce::String const& tagText, juce::String sinceVersion,
                   Tavrel::BitMask type, bool nonLinear, ImageSupplier supplier);

        juce::String const& getName() const noexcept { return name; }
        juce::String const& getDescription() const noexcept { return description; }
        juce::String const& getSinceVersion() const noexcept { return sinceVersion; }
        juce::StringArray const& getTags() const noexcept { return tags; }
        Tavrel::BitMask getType() const noexcept { return type; }
        bool isNonLinear() const noexcept { return nonLinear; }
        bool isAvailable() const noexcept { return available; }
        /** The tag with surrounding white space trimmed is one of the model's, ignoring case. */
        bool hasTag(juce::String const& tag) const;
        /** One of `tags`, untrimmed, is one of the model's, ignoring case; false for none. */
        bool hasAnyTag(juce::StringArray const& tags) const;
        /** Makes the model selector's picture (a null image when it is missing). */
        ImageSupplier getBackgroundImageSupplier() const { return backgroundImageSupplier; }

    private:
        juce::String name;
        juce::String description;
        juce::StringArray tags;
        juce::String sinceVersion;
        Tavrel::BitMask type;
        bool nonLinear;
        bool available = true;
        ImageSupplier backgroundImageSupplier;
    };

    /** The descriptor of a model, built on first request and kept for the process; null outside 0 … 7. */
    static Descriptor const* getDescriptor(Value value);
    /** Whether a display name matches one of the eight exactly (case-sensitive). */
    static bool hasOneNamed(juce::String const& name);
    /** The first model whose display name matches exactly; King (0) when none does: test
        hasOneNamed() first where that matters. */
    static Value fromName(juce::String const& name);
    /** The integer as a model value, unchecked; getDescriptor() refuses values outside 0 … 7. */
    static Value fromId(int id) noexcept { return static_cast<Value>(id); }
    /** The display name of a model; empty outside 0 … 7. */
    static juce::String getName(Value value);
};

} // namespace Sarvik
