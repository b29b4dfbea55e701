/*
 * Draws a knob and two kinds of button from pictures whose frames are stacked vertically. The knob
 * turns its value into a frame index and paints that row of the strip, while the buttons paint the
 * upper or lower half of a two-frame picture. In both buttons, a click with the configuration
 * menu's modifier keys is withheld from the JUCE base class on press and drag and opens the menu
 * on release; other clicks go to the base class.
 */
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"

#include <cmath>

namespace
{
/** The half of a two-frame picture: lower or upper; empty for an invalid picture. */
juce::Rectangle<int> halfOf(juce::Image const& picture, bool lower)
{
    if (!picture.isValid())
        return {};
    // Integer division leaves the last row of an odd height unused: 41 rows give halves at 0 and
    // 20, each 20 high.
    int const h = picture.getHeight() / 2;
    return {0, lower ? h : 0, picture.getWidth(), h};
}
} // namespace

//======================================================================================================
FilmStripKnob::FilmStripKnob(juce::Image const& strip, int frames, bool isReversed, juce::String const& name)
    : SliderMidiAware(juce::Slider::RotaryVerticalDrag, name),
      filmStrip(strip),
      numFrames(juce::jmax(0, frames)),
      reversed(isReversed)
{
    // A strip without a whole row per frame shows nothing rather than a stretched sliver.
    if (filmStrip.isValid() && numFrames > 0 && filmStrip.getHeight() / numFrames > 0)
    {
        frameWidth = filmStrip.getWidth();
        frameHeight = filmStrip.getHeight() / numFrames;
    }
    frameRectangle = {0, 0, frameWidth, frameHeight};
    setSize(frameWidth, frameHeight);
}

void FilmStripKnob::setSnapPoints(int points)
{
    // Zero turns snapping off, and there can be no more points than frames: 100 points on a
    // 64-frame strip become 64.
    int const limited = juce::jlimit(0, numFrames, points);
    if (limited == snapPoints)
        return;
    snapPoints = limited;
    repaint();
}

// Maps a value to a frame, or to -1 when the frame has no size. With a range of 0 to 1, 100 frames
// and no snapping, 0.5 gives frame 50, while 1.0 gives 100 and is limited to 99.
int FilmStripKnob::frameIndexFor(double value) const
{
    if (frameWidth <= 0 || frameHeight <= 0)
        return -1;
    double const min = getMinimum();
    double const max = getMaximum();
    // NaN and infinities are shown as the minimum, so they do not enter the arithmetic below.
    double v = std::isfinite(value) ? value : min;
    if (snapPoints > 0)
    {
        // Divides 0 to 1 into equal cells and moves the value to its cell's centre, except that
        // the first cell goes to 0 and the last to 1. With 4 points, 0.6 becomes 0.625, 0.1
        // becomes 0 and 0.9 becomes 1. The cells are laid over the value itself, so snapping
        // presumes a range of 0 to 1.
        double const s = 1.0 / snapPoints;
        double const c = s / 2.0 + std::trunc(v / s) * s;
        if (c < s)
            v = 0.0;
        else if (c > s * (snapPoints - 1))
            v = 1.0;
        else
            v = c;
    }
    // An empty range gives share 0 instead of a division by zero.
    double const share = max > min ? (v - min) / (max - min) : 0.0;
    // Values outside the range (a host may push any number) stay on the strip.
    double const scaled = juce::jlimit(0.0, double(numFrames - 1), std::trunc(numFrames * share));
    // Casting a non-finite double to int is undefined, so 0 takes its place.
    int i = static_cast<int>(std::isfinite(scaled) ? scaled : 0.0);
    if (reversed)
        i = numFrames - 1 - i;
    return i;
}

void FilmStripKnob::paint(juce::Graphics& g)
{
    int const i = frameIndexFor(getValue());
    if (i < 0 || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Only the row changes between paints; frame 3 of a strip with 40-pixel frames starts at row
    // 120.
    frameRectangle.setY(i * frameHeight);
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.setOpacity(1.0f);
    g.drawImage(filmStrip, 0, 0, getWidth(), getHeight(), frameRectangle.getX(), frameRectangle.getY(),
                frameRectangle.getWidth(), frameRectangle.getHeight());
}

// The base class's layout is not run; paint reads the current size each time, so nothing needs
// updating here.
void FilmStripKnob::resized() {}

//======================================================================================================
FilmStripIconButton::FilmStripIconButton(juce::Image const& image, float scale, bool isInverted,
                                         juce::String const& name)
    : juce::TextButton(name),
      picture(image),
      iconScale(scale),
      inverted(isInverted)
{
    if (picture.isValid())
        setSize(picture.getWidth(), picture.getHeight() / 2);
    else
        setSize(0, 0);
    setClickingTogglesState(true);
}

void FilmStripIconButton::paint(juce::Graphics& g)
{
    // The base button is painted first so that the picture lies on top of it.
    juce::TextButton::paint(g);
    auto const half = halfOf(picture, showsLowerHalf());
    if (half.isEmpty())
        return;
    float const w = iconScale * float(getWidth());
    float const h = iconScale * float(getHeight());
    // Written as negated comparisons so that a NaN scale is rejected along with zero and negative
    // sizes.
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    // Centres the scaled area: a 40-pixel-wide button at scale 0.5 gets a 20-pixel target starting
    // at x = 10.
    juce::Rectangle<float> const target((float(getWidth()) - w) / 2.0f, (float(getHeight()) - h) / 2.0f, w, h);
    g.setOpacity(1.0f);
    // The centred placement keeps the picture's proportions, so it may not fill the whole target.
    g.drawImage(picture.getClippedImage(half), target, juce::RectanglePlacement::centred);
}

void FilmStripIconButton::mouseDown(juce::MouseEvent const& e)
{
    // If the base class saw this press, the button would go down and could toggle while the user
    // only wants the menu.
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::TextButton::mouseDown(e);
}

void FilmStripIconButton::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::TextButton::mouseDrag(e);
}

void FilmStripIconButton::mouseUp(juce::MouseEvent const& e)
{
    // JUCE still reports the released button in the modifiers of a mouse-up event, so the test
    // used on press works here too.
    if (shouldShowConfigurationPopup(e.mods))
    {
        showConfigurationPopup();
        return;
    }
    juce::TextButton::mouseUp(e);
}

//======================================================================================================
float FilmStripToggleButton::defaultMouseWheelSensitivity = 1.0f;

// The wheel sensitivity is copied from the static default, so changing that default affects only
// buttons built later.
FilmStripToggleButton::FilmStripToggleButton(juce::Image const& image, bool isInverted, juce::String const& name)
    : juce::ToggleButton(name),
      picture(image),
      inverted(isInverted),
      mouseWheelSensitivity(defaultMouseWheelSensitivity)
{
    if (picture.isValid())
    {
        frameWidth = picture.getWidth();
        frameHeight = picture.getHeight() / 2;
    }
    setSize(frameWidth, frameHeight);
}

void FilmStripToggleButton::setBackgroundColors(juce::Colour normal, juce::Colour underMouse, float cornerSize)
{
    backgroundColour = normal;
    backgroundColourUnderMouse = underMouse;
    backgroundCornerSize = cornerSize;
    repaint();
}

void FilmStripToggleButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    g.setColour(highlighted ? backgroundColourUnderMouse : backgroundColour);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), backgroundCornerSize);
    // Images are drawn with the current colour's opacity; without an opaque colour here, a
    // translucent background colour would fade the picture too.
    g.setColour(juce::Colour(0xFFFFFFFF));
    auto const half = halfOf(picture, showsLowerHalf());
    if (half.isEmpty() || getWidth() <= 0 || getHeight() <= 0)
        return;
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.drawImage(picture, 0, 0, getWidth(), getHeight(), half.getX(), half.getY(), half.getWidth(), half.getHeight());
}

void FilmStripToggleButton::visibilityChanged()
{
    juce::ToggleButton::visibilityChanged();
    // Wheel travel gathered before the button was shown or hidden must not count towards a later
    // switch.
    wheelAccumulator = 0.0f;
}

void FilmStripToggleButton::mouseWheelMove(juce::MouseEvent const&, juce::MouseWheelDetails const& wheel)
{
    // Both axes feed one sum, and movements in opposite directions cancel out.
    float const step = wheel.deltaY - wheel.deltaX;
    // A broken wheel event must not leave the accumulator unable to switch ever again.
    if (std::isfinite(step))
        wheelAccumulator += step;
    // Zero sensitivity disables the wheel; without this return the threshold below would let every
    // event through.
    if (mouseWheelSensitivity == 0.0f)
        return;
    if (std::abs(wheelAccumulator) < mouseWheelSensitivity)
        return;
    setToggleState(wheelAccumulator >= 1.0f, juce::sendNotification);
    // Each switch starts again from zero, so travel beyond the threshold is not carried over.
    wheelAccumulator = 0.0f;
}

void FilmStripToggleButton::mouseDown(juce::MouseEvent const& e)
{
    // Withheld from the base class so that opening the menu does not also toggle the button.
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::ToggleButton::mouseDown(e);
}

void FilmStripToggleButton::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::ToggleButton::mouseDrag(e);
}

void FilmStripToggleButton::mouseUp(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
    {
        showConfigurationPopup();
        return;
    }
    juce::ToggleButton::mouseUp(e);
}
