#pragma once

#include "tavrel_core/containers/HashMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Tavrel
{
namespace juce_ext
{

/** Places and sizes the children of one owner component that was laid out at a reference
    (design) size, at the owner's current size.

    Every child given to the helper is registered once: its bounds at that moment are its
    reference size and centre, for good. The scale r is the owner's current height over the
    reference height; only the horizontal position given to setPosition uses the width. Pixel
    values are rounded to the nearest integer, halves to even, unless stated otherwise.

    A registered child that is deleted is forgotten (the helper listens to it), so a new
    component that later gets the same address is registered afresh.

    Message thread only. The operations are const; the registrations change inside them. */
class ComponentResizeHelper : public juce::ComponentListener
{
public:
    /** A registered component's bounds in reference units. */
    struct Dimensions
    {
        int width = 0;
        int height = 0;
        /** x + width / 2, whole-number half. */
        int centreX = 0;
        /** y + height / 2, whole-number half. */
        int centreY = 0;
        /** A label's font height, cut to a whole number; 0 for other components. */
        int fontHeight = 0;
    };

    /** The owner is not owned; its size gives the scale. */
    ComponentResizeHelper(juce::Component* owner, int referenceWidth, int referenceHeight);
    /** Stops listening to every registered component. */
    ~ComponentResizeHelper() override;

    ComponentResizeHelper(ComponentResizeHelper const&) = delete;
    ComponentResizeHelper& operator=(ComponentResizeHelper const&) = delete;

    int getReferenceWidth() const noexcept { return referenceWidth; }
    int getReferenceHeight() const noexcept { return referenceHeight; }
    /** Owner's current height / reference height (1 for a reference height of 0 or less). */
    double getRatio() const;

    /** Registers the component with its current bounds; nothing when registered already. A label
        (also one given as a plain component) records its font height as well. */
    void associateComponent(juce::Component& component) const;
    void associateComponent(juce::Label& label) const;

    /** Registers, then: left = x × owner width / reference width and top = y × owner height /
        reference height in integer arithmetic; size = reference size × r, rounded. */
    void setPosition(juce::Component& component, int x, int y) const;
    /** Registers, sizes to reference size × r, then centres at (round(cx × r), round(cy × r)). */
    void setCenter(juce::Component& component, int centreX, int centreY) const;
    /** Moves the centre to (round(cx × r), round(cy × r)) and keeps the size; no registration. */
    void setCenterPreservingSize(juce::Component& component, int centreX, int centreY) const;
    /** setCenter at the owner's reference centre moved by the offsets. */
    void centerInParent(juce::Component& component, int offsetX, int offsetY) const;
    /** setCenter at the other component's current centre, turned back into reference units and
        moved by the offsets (each coordinate cut toward zero). */
    void centerInComponent(juce::Component& component, juce::Component& other, int offsetX, int offsetY) const;

    /** The font gets the height referenceHeight × r. */
    void resizeLabelFont(juce::Label& label, float referenceHeight) const;
    /** The font gets the height referenceHeight × r and is applied to the text already shown
        (no change notification). */
    void resizeLabelFont(juce::TextEditor& editor, float referenceHeight) const;

    /** setCenter with the registered centre; an unregistered component is left alone. */
    void resize(juce::Component& component) const;
    /** As resize(Component&), then the registered font height at the current scale. */
    void resize(juce::Label& label) const;

    /** The registration of a component, or null. */
    Dimensions const* getDimensions(juce::Component const& component) const;
    int getNumRegisteredComponents() const noexcept { return dimensions.getSize(); }

    // juce::ComponentListener
    void componentBeingDeleted(juce::Component& component) override;

private:
    static void const* keyOf(juce::Component const& component) noexcept { return static_cast<void const*>(&component); }

    Dimensions const& registered(juce::Component& component) const;

    juce::Component* owner;
    int referenceWidth;
    int referenceHeight;
    mutable HashMap<void const*, Dimensions> dimensions;
};

} // namespace juce_ext
} // namespace Tavrel
