#pragma once

#include "Source/SarvikModel.h"
#include "Source/SarvikModuleEditor.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <array>
#include <memory>
#include <vector>

/** The widgets every stomp-box panel is made of, from the pedal's own artwork: film-strip knobs,
    a footswitch and a status lamp per stage, and one hidden value read-out per knob. A panel
    (`StompboxPanel`, below) describes its controls in a table and owns one of these.

    - Every knob, footswitch and lamp is bound to its model parameter and shown; the table's
      order is the binding order, which is the stacking order bottom to top.
    - A lamp is disabled and takes no clicks: it only shows its parameter. A footswitch shows its
      pressed frame only while held.
    - The read-outs are attached to their knobs and placed but never added as children; they take
      the knob's value again on every idle tick in which it moved.
    - A picture missing from the archive leaves a control of no size: nothing to see or click.

    Message thread only. */
class StompboxControls
{
public:
    /** The panels' reference area (square). */
    static constexpr int referenceSize = 800;
    static constexpr int knobFrames = 129;
    /** Read-outs sit this far above their knob's centre (reference units). */
    static constexpr int readoutAbove = 54;

    enum class Kind
    {
        knob,
        footswitch,
        lamp
    };

    /** One control. `member` is the knob's number on its panel (in member order) or the stage
        (0, or 1 for the second stage) of a footswitch or lamp. Knobs carry their read-out's range
        and unit. */
    struct Row
    {
        Kind kind;
        int member;
        char const* image;
        int parameter;
        int centreX, centreY;
        float scale;
        double minimum = 0.0, maximum = 10.0;
        char const* unit = "";
    };

    /** The background rectangle at ratio r of a panel w × h: (-left × r, 0, max(0, w + left × r -
        right × r), h), so the picture is centred (left - right) / 2 × r left of the panel's centre. */
    struct BackgroundInset
    {
        int left = 0, right = 0;
    };

    /** Builds the widgets of the rows (knobs first, in member order, then footswitch and lamp of
        each stage, then the read-outs), every picture from the model's own archive. */
    StompboxControls(Sarvik::Model::Value model, std::vector<Row> rows, BackgroundInset inset);
    /** Destroys the read-outs first, then the buttons and the knobs in reverse order of
        construction. */
    ~StompboxControls();

    /** Disables the lamps, lets the footswitches show their pressed state, binds every control
        in row order and attaches the read-outs; ends with the panel's 800 × 800 reference area. */
    void bindTo(SarvikModuleEditor& panel);

    /** Draws the background into the inset rectangle, centred and scaled to fit. */
    void paint(SarvikModuleEditor const& panel, juce::Graphics& g) const;
    /** The rectangle the background is fitted into, for the panel's size and ratio. */
    juce::Rectangle<float> backgroundArea(SarvikModuleEditor const& panel) const;
    /** Every control drawn at its share of its picture around its scaled centre; the read-outs
        centred above their knobs. */
    void layout(SarvikModuleEditor& panel);
    /** The read-outs of knobs that moved since the last tick take the new value. */
    void followKnobs();

    FilmStripKnob& getKnob(int member) const { return *knobs[static_cast<size_t>(member)]; }
    KnobListeningValueLabel& getReadout(int member) const { return *readouts[static_cast<size_t>(member)]; }
    FilmStripToggleButton& getFootswitch(int stage) const { return *footswitches[static_cast<size_t>(stage)]; }
    FilmStripToggleButton& getLamp(int stage) const { return *lamps[static_cast<size_t>(stage)]; }
    int getNumKnobs() const noexcept { return static_cast<int>(knobs.size()); }
    int getNumStages() const noexcept { return static_cast<int>(footswitches.size()); }
    juce::Image const& getBackground() const noexcept { return background; }

private:
    juce::Component& controlOf(Row const& row) const;
    void placeDrawn(SarvikModuleEditor& panel, juce::Component& component, Row const& row);

    std::vector<Row> const rows;
    BackgroundInset const inset;
    juce::Image const background;
    std::vector<std::unique_ptr<FilmStripKnob>> knobs;
    std::vector<std::unique_ptr<FilmStripToggleButton>> footswitches;
    std::vector<std::unique_ptr<FilmStripToggleButton>> lamps;
    std::vector<std::unique_ptr<KnobListeningValueLabel>> readouts;
    /** The knob values the read-outs were last given on a tick (NaN: none yet). */
    std::vector<double> readoutValues;

    JUCE_DECLARE_NON_COPYABLE(StompboxControls)
};

/** A stomp-box panel: a `SarvikModuleEditor` made of its controls' table. The pedals' panels
    differ only in their table, their background inset and their parameter count.

    The panel holds no state of its own: every control reads and writes a model parameter by
    index through the base (both processors, the idle read-back, MIDI learn). The lamps only show
    their stage's status; the footswitches show their pressed frame only while held. The value
    read-outs are built, attached and placed but not shown. Reference area 800 × 800. Message
    thread only. */
class StompboxPanel : public SarvikModuleEditor
{
public:
    ~StompboxPanel() override;

    FilmStripKnob& getKnob(int knob) const { return controls.getKnob(knob); }
    KnobListeningValueLabel& getReadout(int knob) const { return controls.getReadout(knob); }
    /** `stage`: 0, or 1 for a pedal's second stage. */
    FilmStripToggleButton& getFootswitch(int stage = 0) const { return controls.getFootswitch(stage); }
    FilmStripToggleButton& getLamp(int stage = 0) const { return controls.getLamp(stage); }
    /** Where the background picture is fitted, in the panel's coordinates. */
    juce::Rectangle<float> getBackgroundArea() const { return controls.backgroundArea(*this); }

    void paint(juce::Graphics& g) override;
    /** The base has read the parameters back into the knobs without notification: the read-outs
        take the new values here. */
    void onIdle() override;
    void onResize() override;

protected:
    /** With the window as master editor, or null (the model factory's panels get theirs later);
        builds and binds the rows' controls from the model's own archive. */
    StompboxPanel(Tavrel::juce_ext::AudioApplicationEditor* editor, int numParameters, Sarvik::Model::Value model,
                  std::vector<StompboxControls::Row> rows, StompboxControls::BackgroundInset inset);

private:
    StompboxControls controls;

    JUCE_DECLARE_NON_COPYABLE(StompboxPanel)
};
