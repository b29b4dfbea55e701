#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Display components that only draw a value their owner pushes in from its idle timer: two tuner
    meters (0.5 is in tune), two level bars and a beat indicator. None handles the mouse, owns a
    timer or reads the audio side; all live on the message thread.

    Values are snapped to the meter's steps (interval 1 / steps) and clamped to 0 to 1; a value
    that is not a finite number shows as 0, so nothing is drawn from NaN geometry. */

/** The tuner's meter drawn with marker images: a marker slides along a pill, swapped for the
    in-tune image near the centre. */
class RasterSimpleTunerMeter : public juce::Component
{
public:
    RasterSimpleTunerMeter(juce::Image markerImage, juce::Image inTuneMarkerImage, int numSteps,
                           juce::String const& name = {});

    /** 0 to 1, 0.5 in tune; repaints when the displayed value changes. */
    void setValue(float value);
    /** The value shown (snapped, clamped, 0 for a non-finite one). */
    float getDisplayedValue() const noexcept { return displayedValue; }

    void setOutlineColour(juce::Colour colour) { outlineColour = colour; }
    void setBackgroundColour(juce::Colour colour) { backgroundColour = colour; }

    void paint(juce::Graphics&) override;

private:
    float valuePassedIn = 0.0f;
    float displayedValue = 0.0f;
    juce::Image marker;
    juce::Image inTuneMarker;
    juce::Colour outlineColour{0xFFFFFFFF};
    juce::Colour backgroundColour{0xFF000000};
    juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RasterSimpleTunerMeter)
};

/** The mini tuner's meter: a dot along a pill, green over the centred reference circle. */
class VectorSimpleTunerMeterV2 : public juce::Component
{
public:
    VectorSimpleTunerMeterV2(juce::Colour dotColour, int numSteps, juce::String const& name = {});

    void setValue(float value);
    float getDisplayedValue() const noexcept { return displayedValue; }

    void setOutlineColour(juce::Colour colour) { outlineColour = colour; }
    void setBackgroundColour(juce::Colour colour) { backgroundColour = colour; }

    void paint(juce::Graphics&) override;

private:
    float valuePassedIn = 0.0f;
    float displayedValue = 0.0f;
    juce::Colour dotColour;
    juce::Colour inTuneDotColour{0xFF32CD32};
    juce::Colour outlineColour{0xFFFFFFFF};
    juce::Colour backgroundColour{0xFF000000};
    juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VectorSimpleTunerMeterV2)
};

/** A level bar rising from the bottom (or, inverted, growing down from the top). A change
    repaints only the band between the old and the new level; the bar is opaque when both its
    colours are. */
class VectorVerticalMeter : public juce::Component
{
public:
    VectorVerticalMeter(juce::Colour levelColour, juce::Colour emptyColour, int numSteps,
                        juce::String const& name = {});

    /** Stores the flag; no repaint. */
    void setInverted(bool shouldBeInverted) { inverted = shouldBeInverted; }

    /** A level from 0 to 1. */
    virtual void setValue(float value);
    double getDisplayedValue() const noexcept { return displayedValue; }

    void paint(juce::Graphics&) override;

protected:
    /** Snaps and stores the value; true when the displayed value changed (old one in previous). */
    bool takeValue(float value, double& previous);

    bool inverted = false;
    double valuePassedIn = 0.0;
    double displayedValue = 0.0;
    juce::Colour levelColour;
    juce::Colour emptyColour;
    juce::NormalisableRange<double> range;

    /** The band [start, end) along an axis of the given length between two levels. */
    static juce::Range<int> changedBand(double oldValue, double newValue, double length, bool inverted);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VectorVerticalMeter)
};

/** The level bar along the width: it grows from the right edge (inverted, from the left). */
class VectorHorizontalMeter : public VectorVerticalMeter
{
public:
    VectorHorizontalMeter(juce::Colour levelColour, juce::Colour emptyColour, int numSteps,
                          juce::String const& name = {});

    void setValue(float value) override;
    void paint(juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VectorHorizontalMeter)
};

/** A beat indicator: a ring with a flash that starts each beat at full opacity and fades with the
    cube of the time left to the next. It repaints at every display refresh while showing; the
    pulse is timed from the first time any indicator of the process was painted, only its interval
    follows the tempo. */
class VectorMetronomePulse : public juce::Component
{
public:
    /** Milliseconds of a clock. */
    using Clock = std::function<juce::int64()>;

    VectorMetronomePulse(juce::Colour flashColour, juce::Colour ringColour, juce::String const& name = {});

    /** Stores the interval and repaints when it differs from the stored one or when forced. */
    void setBeatIntervalMillis(double milliseconds, bool force = false);
    double getBeatIntervalMillis() const noexcept { return beatIntervalMillis; }

    /** The clock of every indicator (juce::Time::currentTimeMillis unless set; an empty function
        restores it). Setting it forgets the time of the first paint, which the next paint takes
        from the new clock. */
    static void setClock(Clock clock);

    /** What the display refresh calls: a repaint while showing. */
    void displayRefreshed();

    void paint(juce::Graphics&) override;

private:
    double beatIntervalMillis = 500.0;
    juce::Colour flashColour;
    juce::Colour ringColour;
    juce::VBlankAttachment vBlankAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VectorMetronomePulse)
};
