/*
 * Turns pushed-in values and elapsed time into simple drawings. The meters share one path:
 * setValue snaps the value to the step range, compares it with the one on display and asks for a
 * repaint only if they differ, and paint takes its level from that stored value. The bars narrow
 * the repaint to the band that changed, and the horizontal bar reuses the vertical one's snapping
 * and band arithmetic along its width. The beat indicators instead share one clock and one start
 * time, and each paint works out the flash from the time elapsed.
 */
#include "tavrel_gui_basics/widgets/Meters.h"

#include <cmath>
#include <optional>

namespace
{
template <typename T>
juce::NormalisableRange<T> stepRange(int numSteps)
{
    // Without steps the meter shows its values unsnapped.
    T const interval = numSteps > 0 ? T(1) / static_cast<T>(numSteps) : T(0);
    // The skew of 1 keeps the range linear. With 10 steps the interval is 0.1, so 0.53 shows as
    // 0.5 and 0.57 as 0.6.
    return juce::NormalisableRange<T>(T(0), T(1), interval, T(1), false);
}

/** The value a meter shows for what it was given: a non-finite value shows as 0. */
template <typename T>
T displayable(juce::NormalisableRange<T> const& range, T value)
{
    // This comes before the clamp because comparisons with NaN are false and would not catch it.
    // It also means that positive infinity shows as 0, not as a full 1.
    if (!std::isfinite(value))
        return T(0);
    return range.snapToLegalValue(value);
}

/** Stores what the meter was given and repaints only when what it shows changes. */
void showValue(juce::Component& meter, juce::NormalisableRange<float> const& range, float value, float& passedIn,
               float& displayed)
{
    passedIn = value;
    // Exact comparison works because values that snap to the same step give the same result: with
    // 20 steps, 0.51 and then 0.52 both show 0.5, and the second causes no repaint.
    float const shown = displayable(range, value);
    if (shown != displayed)
    {
        displayed = shown;
        meter.repaint();
    }
}

void drawPillAndOutline(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour background, juce::Colour outline)
{
    g.setColour(background);
    // The corner size is limited to half the height when drawn, so the full height gives
    // completely round ends.
    g.fillRoundedRectangle(bounds, bounds.getHeight());
    g.setColour(outline);
    g.drawRect(bounds, 1.0f);
}
} // namespace

//==================================================================================================

RasterSimpleTunerMeter::RasterSimpleTunerMeter(juce::Image markerImage, juce::Image inTuneMarkerImage, int numSteps,
                                               juce::String const& name)
    : juce::Component(name),
      marker(std::move(markerImage)),
      inTuneMarker(std::move(inTuneMarkerImage)),
      range(stepRange<float>(numSteps))
{
    // The corners outside the pill's round ends are not filled, so whatever lies behind must be
    // painted first.
    setOpaque(false);
}

void RasterSimpleTunerMeter::setValue(float value)
{
    showValue(*this, range, value, valuePassedIn, displayedValue);
}

void RasterSimpleTunerMeter::paint(juce::Graphics& g)
{
    auto const bounds = getLocalBounds().toFloat();
    float const W = bounds.getWidth();
    float const H = bounds.getHeight();
    float const v = displayedValue;
    drawPillAndOutline(g, bounds, backgroundColour, outlineColour);

    // Without both images only the empty pill is drawn. The height is the divisor of the aspect
    // ratio below.
    if (!marker.isValid() || !inTuneMarker.isValid() || marker.getHeight() <= 0)
        return;

    float const mh = 0.95f * H;
    float const mw = (static_cast<float>(marker.getWidth()) / static_cast<float>(marker.getHeight())) * mh;
    float const y = (H - mh) * 0.5f;

    // Where the pill's rounded end is wide enough for the marker.
    float const halfH = 0.5f * H;
    float const halfMh = 0.5f * mh;
    // The marker's corners must stay inside the round end. At height 40 the marker is 38 high and
    // the curve has opened that far about 13.8 from the edge, so a square marker's centre stops at
    // about 32.8. The inner maximum keeps rounding from giving the root a negative number.
    float const cmin = halfH - std::sqrt(std::max(0.0f, halfH * halfH - halfMh * halfMh)) + 0.5f * mw;
    // On a meter too narrow for both limits the lower one wins, so the range never turns inside
    // out.
    float const cmax = std::max(W - cmin, cmin);
    float const c = std::max(std::min(v * W, cmax), cmin);
    juce::Rectangle<float> const markerArea(c - 0.5f * mw, y, mw, mh);

    juce::Rectangle<float> const centre(0.5f * W - 0.5f * mh, 0.5f * H - 0.5f * mh, mh, mh);
    // The value alone is not enough on a long meter: at 2000 x 40 a value of 0.52 puts a square
    // marker 40 from the middle, just clear of the 38-wide centre square, and it keeps its normal
    // image.
    bool const inTune = v > 0.475f && v < 0.525f && markerArea.intersects(centre);

    // Images are drawn with the opacity of the current colour, which here would be that of the
    // outline.
    g.setOpacity(1.0f);
    g.drawImage(inTune ? inTuneMarker : marker, markerArea, juce::RectanglePlacement::stretchToFit, false);
}

//==================================================================================================

VectorSimpleTunerMeterV2::VectorSimpleTunerMeterV2(juce::Colour colour, int numSteps, juce::String const& name)
    : juce::Component(name),
      dotColour(colour),
      range(stepRange<float>(numSteps))
{
    setOpaque(false);
}

void VectorSimpleTunerMeterV2::setValue(float value)
{
    showValue(*this, range, value, valuePassedIn, displayedValue);
}

void VectorSimpleTunerMeterV2::paint(juce::Graphics& g)
{
    auto const bounds = getLocalBounds().toFloat();
    float const W = bounds.getWidth();
    float const H = bounds.getHeight();
    float const v = displayedValue;
    drawPillAndOutline(g, bounds, backgroundColour, outlineColour);

    float const d = 0.95f * H;
    float const half = static_cast<float>(getHeight() / 2);
    // Keeps the dot within the rounded ends: at 200 x 40 the centre stays between 20 and 180, so a
    // value of 0.02 gives 20 and not 4. If the meter is narrower than it is high, the lower limit
    // wins.
    float const c = std::max(std::min(v * W, W - half), half);
    juce::Rectangle<float> const dot(c - 0.5f * d, 0.5f * H - 0.5f * d, d, d);
    juce::Rectangle<float> const centre(0.5f * W - 0.5f * d, dot.getY(), d, d);

    bool const inTune = v > 0.45f && v < 0.55f && dot.intersects(centre);
    g.setColour(inTune ? inTuneDotColour : dotColour);
    g.fillEllipse(dot);

    // Drawn last so that the reference circle stays visible over the dot.
    g.setColour(juce::Colour(0xFFFFFFFF));
    g.drawEllipse(centre, 1.0f);
}

//==================================================================================================

VectorVerticalMeter::VectorVerticalMeter(juce::Colour level, juce::Colour empty, int numSteps, juce::String const& name)
    : juce::Component(name),
      levelColour(level),
      emptyColour(empty),
      range(stepRange<double>(numSteps))
{
    // Opaque bars let the framework skip whatever lies behind them.
    setOpaque(levelColour.getAlpha() == 255 && emptyColour.getAlpha() == 255);
}

// The old level is handed back because displayedValue is already overwritten when the caller
// computes the band. When the result is false, previous is left untouched.
bool VectorVerticalMeter::takeValue(float value, double& previous)
{
    valuePassedIn = static_cast<double>(value);
    double const shown = displayable(range, valuePassedIn);
    if (shown == displayedValue)
        return false;
    previous = displayedValue;
    displayedValue = shown;
    return true;
}

// Moving the start back by half a pixel and adding one to the extent makes the rounding take in
// pixels the edges only partly cover. For length 101 and a change from 0.2 to 0.5 the edges lie at
// 80.8 and 50.5, giving the band [50, 81); inverted they lie at 20.2 and 50.5, giving [20, 51).
juce::Range<int> VectorVerticalMeter::changedBand(double oldValue, double newValue, double length, bool inverted)
{
    double const p = inverted ? std::min(oldValue, newValue) * length : (1.0 - std::max(oldValue, newValue)) * length;
    double const extent = std::abs(newValue - oldValue) * length + 1.0;
    int const start = juce::roundToInt(p - 0.5);
    int const end = juce::roundToInt(p - 0.5 + std::max(0.0, extent));
    return {start, end};
}

void VectorVerticalMeter::setValue(float value)
{
    double previous = 0.0;
    if (!takeValue(value, previous))
        return;
    // The band is placed for the current direction. Flipping the direction repaints nothing by
    // itself, so the rest of the bar keeps its old look until it is painted again.
    auto const band = changedBand(previous, displayedValue, static_cast<double>(getHeight()), inverted);
    repaint(0, band.getStart(), getWidth(), band.getLength());
}

void VectorVerticalMeter::paint(juce::Graphics& g)
{
    float const W = static_cast<float>(getWidth());
    float const H = static_cast<float>(getHeight());
    auto const v = static_cast<float>(displayedValue);
    if (displayedValue == 0.0)
    {
        g.fillAll(emptyColour);
        return;
    }
    if (displayedValue == 1.0)
    {
        g.fillAll(levelColour);
        return;
    }
    // The two rectangles meet at the level: at height 100 and 0.25 the empty part covers 0 to 75
    // and the level 75 to 100.
    if (!inverted)
    {
        g.setColour(emptyColour);
        g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, W, H * (1.0f - v)));
        g.setColour(levelColour);
        g.fillRect(juce::Rectangle<float>(0.0f, (1.0f - v) * H, W, v * H));
    }
    else
    {
        g.setColour(levelColour);
        g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, W, H * v));
        g.setColour(emptyColour);
        g.fillRect(juce::Rectangle<float>(0.0f, v * H, W, (1.0f - v) * H));
    }
}

//==================================================================================================

VectorHorizontalMeter::VectorHorizontalMeter(juce::Colour level, juce::Colour empty, int numSteps,
                                             juce::String const& name)
    : VectorVerticalMeter(level, empty, numSteps, name)
{}

void VectorHorizontalMeter::setValue(float value)
{
    double previous = 0.0;
    if (!takeValue(value, previous))
        return;
    // The same band arithmetic applies because this bar is measured from the left and grows from
    // the right, just as the vertical one is measured from the top and grows from the bottom.
    auto const band = changedBand(previous, displayedValue, static_cast<double>(getWidth()), inverted);
    repaint(band.getStart(), 0, band.getLength(), getHeight());
}

void VectorHorizontalMeter::paint(juce::Graphics& g)
{
    float const W = static_cast<float>(getWidth());
    float const H = static_cast<float>(getHeight());
    auto const v = static_cast<float>(displayedValue);
    if (displayedValue == 0.0)
    {
        g.fillAll(emptyColour);
        return;
    }
    if (displayedValue == 1.0)
    {
        g.fillAll(levelColour);
        return;
    }
    if (!inverted)
    {
        g.setColour(emptyColour);
        g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, W * (1.0f - v), H));
        g.setColour(levelColour);
        g.fillRect(juce::Rectangle<float>((1.0f - v) * W, 0.0f, v * W, H));
    }
    else
    {
        g.setColour(levelColour);
        g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, W * v, H));
        g.setColour(emptyColour);
        g.fillRect(juce::Rectangle<float>(v * W, 0.0f, (1.0f - v) * W, H));
    }
}

//==================================================================================================

namespace
{
VectorMetronomePulse::Clock& pulseClock()
{
    static VectorMetronomePulse::Clock clock;
    return clock;
}

/** When a pulse indicator was painted for the first time in the process (on the clock in use). */
std::optional<juce::int64>& firstClick()
{
    static std::optional<juce::int64> time;
    return time;
}

juce::int64 nowMillis()
{
    auto const& clock = pulseClock();
    return clock ? clock() : juce::Time::currentTimeMillis();
}
} // namespace

// The attachment is the last member, so it is destroyed first and its callback cannot run on
// members already gone.
VectorMetronomePulse::VectorMetronomePulse(juce::Colour flash, juce::Colour ring, juce::String const& name)
    : juce::Component(name),
      flashColour(flash),
      ringColour(ring),
      vBlankAttachment(this, [this] { displayRefreshed(); })
{}

void VectorMetronomePulse::setClock(Clock clock)
{
    pulseClock() = std::move(clock);
    // A start time read from the old clock cannot be subtracted from times of the new one.
    firstClick().reset();
}

// The start time is kept, so a new interval can make the flash jump: 10200 ms in, going from 500
// to 400 moves the fraction from 0.4 to 0.5.
void VectorMetronomePulse::setBeatIntervalMillis(double milliseconds, bool force)
{
    if (milliseconds != beatIntervalMillis || force)
    {
        beatIntervalMillis = milliseconds;
        repaint();
    }
}

void VectorMetronomePulse::displayRefreshed()
{
    if (isShowing())
        repaint();
}

void VectorMetronomePulse::paint(juce::Graphics& g)
{
    juce::int64 const now = nowMillis();
    if (!firstClick().has_value())
        firstClick() = now;
    // Taking the floor keeps the fraction from going negative even if the clock is set back: a
    // phase of -0.25 gives 0.75.
    double const phase = static_cast<double>(now - *firstClick()) / beatIntervalMillis;
    // An interval of 0 or a non-finite one gives no phase: the flash then stays lit.
    double fraction = phase - std::floor(phase);
    if (!std::isfinite(fraction))
        fraction = 0.0;

    int const H = getHeight();
    // Rectangle::reduced keeps sizes at 0 or more.
    auto const ring = getLocalBounds().toFloat().reduced(2.0f);
    g.setColour(ringColour);
    g.drawEllipse(ring, static_cast<float>(H / 10));

    double const remaining = 1.0 - fraction;
    // At 750 ms with an interval of 500 the fraction is 0.5 and the alpha 0.125. This alpha
    // replaces the one the flash colour came with.
    auto const alpha = static_cast<float>(remaining * remaining * remaining);
    float const inset = 0.125f * static_cast<float>(H);
    g.setColour(flashColour.withAlpha(alpha));
    g.fillEllipse(ring.reduced(inset));
}
