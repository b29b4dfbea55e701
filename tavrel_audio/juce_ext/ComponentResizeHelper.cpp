/*
 * Scales an owner's children from the bounds they had when first registered. Sizes are computed
 * from those stored values rather than from the current bounds, so repeated resizing does not pile
 * up rounding errors. Centring in the parent or in another component, and resizing, all end in
 * setCenter, which works in reference units. A map entry and the listener are added together; a
 * deleted child takes its entry out, so the destructor meets only living components.
 */
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Tavrel
{
namespace juce_ext
{

namespace
{
/** Nearest integer, halves to even, whatever the floating-point rounding mode; saturates at the
    ends of the int range and gives 0 for NaN. */
int roundHalfToEven(double x)
{
    if (!(x == x))
        return 0;
    // Floor keeps the fraction between 0 and 1 for negative values too. An exact half goes to the
    // even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3, which is odd, so it gives
    // -2.
    double const lower = std::floor(x);
    double const fraction = x - lower;
    double rounded = lower;
    if (fraction > 0.5)
        rounded = lower + 1.0;
    else if (fraction == 0.5)
        rounded = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

/** Cut toward zero, saturating; 0 for NaN. */
int truncateToInt(double x)
{
    if (!(x == x))
        return 0;
    // Tested before the cast, which is undefined for values outside the int range.
    if (x >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (x <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

/** value × numerator / denominator in integer arithmetic, the remainder dropped; the value
    itself for a denominator of 0 or less. */
int scaleInteger(int value, int numerator, int denominator)
{
    if (denominator <= 0)
        return value;
    // The product of two ints fits in 64 bits, so multiplying first loses nothing: 101 × 300 / 400
    // gives 75.
    std::int64_t const scaled = static_cast<std::int64_t>(value) * numerator / denominator;
    if (scaled > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (scaled < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(scaled);
}
} // namespace

ComponentResizeHelper::ComponentResizeHelper(juce::Component* ownerComponent, int width, int height)
    : owner(ownerComponent),
      referenceWidth(width),
      referenceHeight(height),
      dimensions(16, 0.75f)
{}

ComponentResizeHelper::~ComponentResizeHelper()
{
    // The keys were made from Component pointers, so the cast restores the same pointer.
    for (auto const& entry : dimensions)
        static_cast<juce::Component*>(const_cast<void*>(entry.key))->removeComponentListener(this);
    dimensions.clear();
}

double ComponentResizeHelper::getRatio() const
{
    // A ratio of 1 avoids dividing by zero. Otherwise an owner 450 high with a reference height of
    // 600 gives 0.75.
    if (referenceHeight <= 0 || owner == nullptr)
        return 1.0;
    return static_cast<double>(owner->getHeight()) / static_cast<double>(referenceHeight);
}

void ComponentResizeHelper::associateComponent(juce::Component& component) const
{
    void const* const key = keyOf(component);
    // A second registration must not replace the reference bounds with ones that are already
    // scaled.
    if (dimensions.containsKey(key))
        return;

    juce::Rectangle<int> const bounds = component.getBounds();
    Dimensions d;
    d.width = bounds.getWidth();
    d.height = bounds.getHeight();
    // For x = 10 and a width of 25 the centre is 10 + 12 = 22.
    d.centreX = bounds.getX() + bounds.getWidth() / 2;
    d.centreY = bounds.getY() + bounds.getHeight() / 2;
    if (auto const* label = dynamic_cast<juce::Label const*>(&component))
        d.fontHeight = truncateToInt(label->getFont().getHeight());
    dimensions.put(key, d);
    component.addComponentListener(const_cast<ComponentResizeHelper*>(this));
}

void ComponentResizeHelper::associateComponent(juce::Label& label) const
{
    // The cast selects the Component overload; without it this method would call itself without
    // end.
    associateComponent(static_cast<juce::Component&>(label));
}

ComponentResizeHelper::Dimensions const& ComponentResizeHelper::registered(juce::Component& component) const
{
    associateComponent(component);
    // The call above guarantees an entry, so the lookup cannot give null here.
    return *dimensions.getIfPresent(keyOf(component));
}

void ComponentResizeHelper::setPosition(juce::Component& component, int x, int y) const
{
    // Copied because setBounds can run component callbacks, and these may change the map.
    Dimensions const d = registered(component);
    double const r = getRatio();
    int const ownerWidth = owner != nullptr ? owner->getWidth() : referenceWidth;
    int const ownerHeight = owner != nullptr ? owner->getHeight() : referenceHeight;
    // With a reference of 400 × 300 and an owner of 800 × 450, position (10, 10) becomes (20, 15),
    // while a width of 25 becomes 37.5, rounded to 38.
    component.setBounds(scaleInteger(x, ownerWidth, referenceWidth), scaleInteger(y, ownerHeight, referenceHeight),
                        roundHalfToEven(d.width * r), roundHalfToEven(d.height * r));
}

void ComponentResizeHelper::setCenter(juce::Component& component, int centreX, int centreY) const
{
    Dimensions const d = registered(component);
    double const r = getRatio();
    // The size must come first: setCentrePosition derives the top left corner from the current
    // size.
    component.setSize(roundHalfToEven(d.width * r), roundHalfToEven(d.height * r));
    component.setCentrePosition(roundHalfToEven(centreX * r), roundHalfToEven(centreY * r));
}

void ComponentResizeHelper::setCenterPreservingSize(juce::Component& component, int centreX, int centreY) const
{
    double const r = getRatio();
    component.setCentrePosition(roundHalfToEven(centreX * r), roundHalfToEven(centreY * r));
}

void ComponentResizeHelper::centerInParent(juce::Component& component, int offsetX, int offsetY) const
{
    // The offsets are in reference units and are scaled with the centre: a reference width of 400
    // and an offset of 10 give 210, or 315 at a scale of 1.5.
    setCenter(component, offsetX + referenceWidth / 2, offsetY + referenceHeight / 2);
}

void ComponentResizeHelper::centerInComponent(juce::Component& component, juce::Component& other, int offsetX,
                                              int offsetY) const
{
    juce::Rectangle<int> const b = other.getBounds();
    double const r = getRatio();
    // At a scale of 0 every reference position lands on 0 anyway.
    double const centreX = r > 0.0 ? (b.getX() + b.getWidth() / 2) / r : 0.0;
    // Divided by r because setCenter multiplies by it again. At 1.5, a current centre of 150
    // becomes 100; an offset of 4 makes it 104, which lands on 156.
    double const centreY = r > 0.0 ? (b.getY() + b.getHeight() / 2) / r : 0.0;
    setCenter(component, truncateToInt(offsetX + centreX), truncateToInt(offsetY + centreY));
}

void ComponentResizeHelper::resizeLabelFont(juce::Label& label, float height) const
{
    // Scaled from the height passed in, not from the font's present height, so repeated calls do
    // not compound.
    float const scaled = static_cast<float>(height * getRatio());
    label.setFont(label.getFont().withHeight(scaled));
}

void ComponentResizeHelper::resizeLabelFont(juce::TextEditor& editor, float height) const
{
    float const scaled = static_cast<float>(height * getRatio());
    editor.setFont(editor.getFont().withHeight(scaled));
    // The editor's font applies to text inserted from now on: put the shown text in again.
    juce::String const text = editor.getText();
    editor.clear();
    editor.setText(text, false);
}

void ComponentResizeHelper::resize(juce::Component& component) const
{
    // Looked up without registering, unlike in setCenter, which would take the current bounds as
    // the reference.
    Dimensions const* const d = dimensions.getIfPresent(keyOf(component));
    if (d == nullptr)
        return;
    int const centreX = d->centreX;
    int const centreY = d->centreY;
    setCenter(component, centreX, centreY);
}

void ComponentResizeHelper::resize(juce::Label& label) const
{
    Dimensions const* const d = dimensions.getIfPresent(keyOf(label));
    if (d == nullptr)
        return;
    // Copied before the resize, whose callbacks could change the map that d points into.
    int const fontHeight = d->fontHeight;
    resize(static_cast<juce::Component&>(label));
    // A registered height of 14 becomes 21 at a scale of 1.5.
    resizeLabelFont(label, static_cast<float>(fontHeight));
}

ComponentResizeHelper::Dimensions const* ComponentResizeHelper::getDimensions(juce::Component const& component) const
{
    return dimensions.getIfPresent(keyOf(component));
}

void ComponentResizeHelper::componentBeingDeleted(juce::Component& component)
{
    // Without this, a new component at the same address would inherit the old reference bounds,
    // and the destructor would touch a deleted one.
    dimensions.removeEntry(keyOf(component));
}

} // namespace juce_ext
} // namespace Tavrel
