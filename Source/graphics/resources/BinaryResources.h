#pragma once

#include "Source/SarvikModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Where the user interface gets its pictures: the resource archives (through
    SarvikResourceLoader) and the two application icons compiled into the program. */
struct BinaryResources
{
    /** The named picture of the main archive ("Brevanti Lumo OD.rsc"); null when absent. */
    static juce::Image getImage(juce::String const& name);

    /** The named picture of the model's own archive (named after the model's display name), never
        of the main archive; null when absent. */
    static juce::Image getImage(juce::String const& name, Sarvik::Model::Value model);

    /** A drawable showing the main archive's picture of that name; never null, its image null when
        the entry is absent. */
    static std::unique_ptr<juce::Drawable> getDrawableImage(juce::String const& name);

    /** A drawable of the compiled-in resource whose file name is exactly `name`
        ("VQ_Icon_Mac_512x512.png", "VQ_Icon_Win_256x256.png"); null for any other name. */
    static std::unique_ptr<juce::Drawable> createDrawable(juce::String const& name);

    /** The one transform, shared by every caller, that scales both axes by 0.5. */
    static juce::AffineTransform const& getImageTransform();
};
