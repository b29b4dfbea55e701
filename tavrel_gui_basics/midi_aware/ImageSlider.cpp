/*
 * Implements two linear sliders over a 0..1 range: one moves a picture along a rail, the other
 * fills a rounded bar outward from its centre. Both turn the current value into a share of the
 * length through one shared helper, compute their rectangle from it whenever it is needed, and
 * paint from that rectangle, so a change of value or size needs no stored geometry to be updated.
 * Presses are tested first for the configuration menu, then for the value-editor click, and what
 * remains goes to juce::Slider. The menu itself opens on release.
 */
#include "tavrel_gui_basics/midi_aware/ImageSlider.h"

#include <cmath>

namespace
{
// Right button with the command key, whatever else is held: the image sliders' value-editor click.
// The command flag is the raw macOS one (8); JUCE on Linux maps its command modifier to ctrl, so
// a Linux keyboard never produces this click.
constexpr int rawCommandFlag = 8;
constexpr int valueEditorFlags = juce::ModifierKeys::rightButtonModifier | rawCommandFlag;

bool isValueEditorClick(juce::MouseEvent const& e)
{
    // Comparing with the whole mask demands both bits at once; a test for non-zero would already
    // accept a plain right click.
    return (e.mods.getRawFlags() & valueEditorFlags) == valueEditorFlags;
}

/** The value's share of the slider length; the low end for a value that is not finite. */
double proportionOf(juce::Slider const& slider)
{
    double const value = slider.getValue();
    if (!std::isfinite(value))
        return 0.0;
    // valueToProportionOfLength only reads the slider.
    double const p = const_cast<juce::Slider&>(slider).valueToProportionOfLength(value);
    // The result is checked as well as the input, because getThumbBounds converts a product of it
    // to int, which is undefined for NaN.
    return std::isfinite(p) ? juce::jlimit(0.0, 1.0, p) : 0.0;
}
} // namespace

ImageSlider::ImageSlider(juce::Image const& thumbPicture, int length, juce::Slider::SliderStyle style,
                         juce::String const& name)
    : juce::Slider(name),
      trackLength(length),
      thumb(thumbPicture)
{
    // The style has to be set before initialize(), which reads it to decide which side of the
    // component gets the track length.
    setSliderStyle(style);
    // A press leaves the value where it is; the drag then moves it relative to that point.
    setSliderSnapsToMousePosition(false);
    initialize();
}

void ImageSlider::initialize()
{
    int const tw = thumb.isValid() ? thumb.getWidth() : 0;
    int const th = thumb.isValid() ? thumb.getHeight() : 0;
    // The cross side comes from the picture, so the thumb starts at its natural size: a 30 × 50
    // picture with length 200 gives 200 × 50 when horizontal and 30 × 200 when vertical.
    if (isHorizontalTrack())
        setSize(trackLength, th);
    else
        setSize(tw, trackLength);
    setRange(0.0, 1.0, 0.0);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setDoubleClickReturnValue(true, 0.5, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    setPopupMenuEnabled(false);
}

void ImageSlider::setFillColour(juce::Colour colour)
{
    fillColour = colour;
    repaint();
}

void ImageSlider::setFillScaleFactor(float factor)
{
    fillScaleFactor = factor > 0.0f ? factor : 0.0f; // NaN stores 0 too
    repaint();
}

void ImageSlider::attachValueLabel(KnobListeningValueLabel* label,
                                   Tavrel::ParameterTextToValueMapper<double> const& mapper)
{
    if (label == nullptr)
        return;
    valueLabel = label;
    // Binding comes before the refresh because sliderValueChanged ignores a slider that is not the
    // label's bound one.
    label->bindToSlider(this);
    label->setMapper(mapper);
    label->sliderValueChanged(this);
    label->valueToText = nullptr;
}

double ImageSlider::thumbProportion() const
{
    return proportionOf(*this);
}

// Scales the picture to the component's cross side, keeping its proportions, and places it along
// the remaining travel. A 40 × 20 picture on a 200 × 20 track is 40 wide and travels 160 pixels,
// so a value of 0.25 puts its left edge at 40.
juce::Rectangle<int> ImageSlider::getThumbBounds() const
{
    if (!thumb.isValid())
        return {};
    int const W = getWidth();
    int const H = getHeight();
    double const p = thumbProportion();
    if (isHorizontalTrack())
    {
        int const th = H;
        int const tw = int(std::trunc(double(thumb.getWidth()) * H / thumb.getHeight()));
        int x = int(std::trunc(p * (W - tw)));
        if (x < 0)
            x = 0;
        else if (x + tw > W)
            x = W - tw;
        return {x, 0, tw, th};
    }
    int const tw = W;
    int const th = int(std::trunc(double(thumb.getHeight()) * W / thumb.getWidth()));
    // y grows downwards, so the share is inverted to put the maximum at the top: with H = 200, th
    // = 40 and p = 0.25 the thumb starts at 120.
    int y = int(std::trunc((1.0 - p) * (H - th)));
    if (y < 0)
        y = 0;
    else if (y + th > H)
        y = H - th;
    return {0, y, tw, th};
}

void ImageSlider::drawRailFill(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width)
{
    // Written as a negated comparison so that a NaN width is rejected too.
    if (!(width > 0.0f) || fillColour.isTransparent())
        return;
    auto const d = to - from;
    float const length = std::sqrt(d.x * d.x + d.y * d.y);
    // Also keeps the division by length below away from zero.
    if (!(length >= 0.5f))
        return;
    // Half the width, at right angles to the bar. From (0, 0) to (40, 0) with width 4 the offset
    // is (0, 2), and the corners lie 2 pixels either side of the line.
    juce::Point<float> const o(-d.y / length * width / 2.0f, d.x / length * width / 2.0f);
    juce::Path bar;
    bar.startNewSubPath(from + o);
    bar.lineTo(to + o);
    bar.lineTo(to - o);
    bar.lineTo(from - o);
    bar.closeSubPath();
    g.setColour(fillColour);
    g.fillPath(bar);
}

void ImageSlider::paint(juce::Graphics& g)
{
    auto const t = getThumbBounds();
    if (t.isEmpty())
        return;
    float const W = float(getWidth());
    float const H = float(getHeight());
    // The bar runs from the middle of the track to the middle of the thumb and is drawn first, so
    // the thumb covers its end. On a 200 pixel track with a 40 pixel thumb, 0.5 puts both points
    // at 100 and no bar appears.
    if (isHorizontalTrack())
        drawRailFill(g, {W / 2.0f, t.getHeight() / 2.0f}, {t.getX() + t.getWidth() / 2.0f, t.getHeight() / 2.0f},
                     t.getHeight() * fillScaleFactor);
    else
        drawRailFill(g, {t.getWidth() / 2.0f, H / 2.0f}, {t.getWidth() / 2.0f, t.getY() + t.getHeight() / 2.0f},
                     t.getWidth() * fillScaleFactor);
    // drawImage uses the opacity of the current colour, so a translucent fill colour would
    // otherwise fade the thumb as well.
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.drawImage(thumb, t.getX(), t.getY(), t.getWidth(), t.getHeight(), 0, 0, thumb.getWidth(), thumb.getHeight());
}

void ImageSlider::mouseDown(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    if (isValueEditorClick(e))
    {
        if (auto* label = valueLabel.getComponent())
        {
            // The editor opens inside the label, which may be hidden at this point.
            label->setVisible(true);
            label->showEditor();
        }
        // The click ends here with or without a label, so it does not start a drag.
        return;
    }
    juce::Slider::mouseDown(e);
}

void ImageSlider::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::Slider::mouseDrag(e);
}

void ImageSlider::mouseUp(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
    {
        showConfigurationPopup();
        return;
    }
    juce::Slider::mouseUp(e);
}

void ImageSlider::mouseDoubleClick(juce::MouseEvent const& e)
{
    // Two quick right clicks must not reset the value to 0.5.
    if ((e.mods.getRawFlags() & juce::ModifierKeys::rightButtonModifier) != 0)
        return;
    juce::Slider::mouseDoubleClick(e);
}

//======================================================================================================
CenterFillSlider::CenterFillSlider(Orientation o, int length, int thickness, juce::String const& name)
    : juce::Slider(name),
      orientation(o)
{
    // The vertical style is used for both orientations, because it decides the drag direction; the
    // drawing follows the orientation field instead.
    setSliderStyle(juce::Slider::LinearVertical);
    setSliderSnapsToMousePosition(false);
    // Pixels for the whole range, whatever the bar's length: a drag of 50 pixels changes the value
    // by 0.25.
    setMouseDragSensitivity(200);
    if (orientation == Orientation::horizontal)
        setSize(length, thickness);
    else
        setSize(thickness, length);
    setRange(0.0, 1.0, 0.0);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setDoubleClickReturnValue(true, 0.0, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    setPopupMenuEnabled(false);
}

void CenterFillSlider::setRailColour(juce::Colour colour)
{
    railColour = colour;
    repaint();
}

void CenterFillSlider::setFillColour(juce::Colour colour)
{
    fillColour = colour;
    repaint();
}

// Centres a part of the bar on its middle: a horizontal bar 100 wide at 0.4 is filled from 30 to
// 70. The other dimension is the full thickness.
juce::Rectangle<float> CenterFillSlider::getFillBounds() const
{
    auto const b = getLocalBounds().toFloat();
    double const p = proportionOf(*this);
    if (p <= 0.0)
        return {};
    float const f = float(p);
    if (orientation == Orientation::vertical)
        return {b.getX(), b.getY() + b.getHeight() / 2.0f - f * b.getHeight() / 2.0f, b.getWidth(), f * b.getHeight()};
    return {b.getX() + b.getWidth() / 2.0f - f * b.getWidth() / 2.0f, b.getY(), f * b.getWidth(), b.getHeight()};
}

void CenterFillSlider::paint(juce::Graphics& g)
{
    auto const b = getLocalBounds().toFloat();
    // Half the shorter side gives the rail fully round ends.
    float const r = juce::jmin(b.getWidth(), b.getHeight()) / 2.0f;
    g.setColour(railColour);
    g.fillRoundedRectangle(b, r);
    auto const fill = getFillBounds();
    if (fill.isEmpty())
        return;
    g.setColour(fillColour);
    g.fillRoundedRectangle(fill, r);
}

void CenterFillSlider::mouseDown(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    // This slider has no read-out to open, so the click is swallowed rather than passed on as a
    // press.
    if (isValueEditorClick(e))
        return;
    juce::Slider::mouseDown(e);
}

void CenterFillSlider::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::Slider::mouseDrag(e);
}

void CenterFillSlider::mouseUp(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
    {
        // The menu waits for the release; the press and drag with the same modifiers were held
        // back from juce::Slider.
        showConfigurationPopup();
        return;
    }
    juce::Slider::mouseUp(e);
}

void CenterFillSlider::mouseDoubleClick(juce::MouseEvent const& e)
{
    if ((e.mods.getRawFlags() & juce::ModifierKeys::rightButtonModifier) != 0)
        return;
    juce::Slider::mouseDoubleClick(e);
}
