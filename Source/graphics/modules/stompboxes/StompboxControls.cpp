/*
 * Turns a table of rows into the knobs, footswitches, lamps and read-outs of a pedal panel, then
 * binds, places and paints them. The table is the shared state: construction, binding and layout
 * all walk it, and a row's member number doubles as the index into the widget vectors.
 * StompboxPanel builds the controls, binds them once in its constructor, and afterwards forwards
 * its paint, resize and idle callbacks to them. Layout needs the panel's resize helper, while the
 * idle tick compares knob values with the last ones it passed on.
 */
#include "Source/graphics/modules/stompboxes/StompboxControls.h"

#include "tavrel_components/parameters/ParameterBinder.h"

#include "Source/graphics/resources/BinaryResources.h"
#include "tavrel_components/parameters/ParameterTextMapper.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
int countOf(std::vector<StompboxControls::Row> const& rows, StompboxControls::Kind kind)
{
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [kind](StompboxControls::Row const& row) { return row.kind == kind; }));
}

/** The row of each member of a kind, in member order. */
std::vector<StompboxControls::Row const*> membersOf(std::vector<StompboxControls::Row> const& rows,
                                                    StompboxControls::Kind kind)
{
    // Sized by the number of rows of the kind, so member numbers must run from 0 without gaps or
    // repeats; a gap would leave a null entry that the callers dereference. The pointers refer
    // into the caller's vector, which must outlive them.
    std::vector<StompboxControls::Row const*> members(static_cast<size_t>(countOf(rows, kind)), nullptr);
    for (auto const& row : rows)
        if (row.kind == kind)
        {
            jassert(row.member >= 0 && row.member < static_cast<int>(members.size()) && members[row.member] == nullptr);
            members[static_cast<size_t>(row.member)] = &row;
        }
    return members;
}
} // namespace

StompboxControls::StompboxControls(Sarvik::Model::Value model, std::vector<Row> table, BackgroundInset backgroundInset)
    : rows(std::move(table)),
      inset(backgroundInset),
      background(BinaryResources::getImage("Background.png", model))
{
    auto image = [model](char const* name) { return BinaryResources::getImage(name, model); };
    // Reads the member rows, since the table parameter has been moved from. Pushing in member
    // order makes the vector index equal the member number getKnob expects.
    for (Row const* row : membersOf(rows, Kind::knob))
        knobs.push_back(std::make_unique<FilmStripKnob>(image(row->image), knobFrames, false, juce::String()));
    auto const switches = membersOf(rows, Kind::footswitch);
    auto const lights = membersOf(rows, Kind::lamp);
    // The loop below indexes both lists by stage, so every footswitch needs a lamp with the same
    // stage number.
    jassert(switches.size() == lights.size());
    for (size_t stage = 0; stage < switches.size(); ++stage)
    {
        footswitches.push_back(
            std::make_unique<FilmStripToggleButton>(image(switches[stage]->image), false, juce::String()));
        lamps.push_back(std::make_unique<FilmStripToggleButton>(image(lights[stage]->image), false, juce::String()));
    }
    for (size_t i = 0; i < knobs.size(); ++i)
        readouts.push_back(std::make_unique<KnobListeningValueLabel>(nullptr));
    // NaN differs from every number, so the first tick treats each knob as moved.
    readoutValues.assign(knobs.size(), std::numeric_limits<double>::quiet_NaN());
}

StompboxControls::~StompboxControls()
{
    // The read-outs stop listening to their knobs before the knobs go; the panel never deletes
    // the controls it binds.
    while (!readouts.empty())
        readouts.pop_back();
    // The test comes before the decrement, so the unsigned counter stops after stage 0: two stages
    // give 1, then 0.
    for (size_t stage = footswitches.size(); stage-- > 0;)
    {
        lamps[stage].reset();
        footswitches[stage].reset();
    }
    while (!knobs.empty())
        knobs.pop_back();
}

// Maps a row to its widget. The lamp case leaves the switch for the final return, so every path
// returns a control.
juce::Component& StompboxControls::controlOf(Row const& row) const
{
    switch (row.kind)
    {
        case Kind::knob:
            return getKnob(row.member);
        case Kind::footswitch:
            return getFootswitch(row.member);
        case Kind::lamp:
            break;
    }
    return getLamp(row.member);
}

void StompboxControls::bindTo(SarvikModuleEditor& panel)
{
    for (auto& lamp : lamps)
    {
        lamp->setEnabled(false);
        lamp->setInterceptsMouseClicks(false, false);
    }
    for (auto& footswitch : footswitches)
        footswitch->showsPressedState = true;

    for (Row const& row : rows)
    {
        // Both other kinds are stored as FilmStripToggleButton, which makes the downcast from
        // controlOf valid.
        if (row.kind == Kind::knob)
            panel.addControlAndBind(&getKnob(row.member), row.parameter, true, true);
        else
            panel.addControlAndBind(&static_cast<FilmStripToggleButton&>(controlOf(row)), row.parameter, true, true);
    }

    for (Row const* row : membersOf(rows, Kind::knob))
    {
        // Rows that name no range get the defaults, 0 to 10 without a unit.
        Tavrel::ParameterTextToValueMapper<double> const mapper(row->minimum, row->maximum, Tavrel::ScaleType::Linear,
                                                                1, row->unit);
        getKnob(row->member).attachValueLabel(&getReadout(row->member), mapper);
    }

    panel.setResizable(referenceSize, referenceSize);
}

// With insets 136 and 0 on an 800-wide panel at ratio 1, x is -136 and the width 936, which puts
// the centre at 332. Without a resize helper the ratio counts as 1.
juce::Rectangle<float> StompboxControls::backgroundArea(SarvikModuleEditor const& panel) const
{
    auto const* helper = panel.getResizeHelper();
    double const r = helper != nullptr ? helper->getRatio() : 1.0;
    double const x = -inset.left * r;
    double const width = std::max(0.0, panel.getWidth() + inset.left * r - inset.right * r);
    return {static_cast<float>(x), 0.0f, static_cast<float>(width), static_cast<float>(panel.getHeight())};
}

void StompboxControls::paint(SarvikModuleEditor const& panel, juce::Graphics& g) const
{
    if (background.isValid())
        g.drawImage(background, backgroundArea(panel), juce::RectanglePlacement(juce::RectanglePlacement::centred),
                    false);
}

void StompboxControls::placeDrawn(SarvikModuleEditor& panel, juce::Component& component, Row const& row)
{
    // setCenter registers the control and sizes it with the panel; the transform then scales it
    // about the panel's origin, so the untransformed centre sits at the wanted centre divided by
    // the share.
    auto* helper = panel.getResizeHelper();
    helper->setCenter(component, row.centreX, row.centreY);
    double const r = helper->getRatio();
    // Read after setCenter, which has just set the size; getBounds leaves the component's own
    // transform out.
    auto const bounds = component.getBounds();
    // At ratio 1, a centre of 270 with share 0.4 gives 675, which the transform brings back to
    // 270.
    double const cx = row.centreX * r / row.scale;
    double const cy = row.centreY * r / row.scale;
    component.setTransform(juce::AffineTransform::scale(row.scale));
    component.setTopLeftPosition(juce::roundToInt(cx - bounds.getWidth() / 2.0),
                                 juce::roundToInt(cy - bounds.getHeight() / 2.0));
}

void StompboxControls::layout(SarvikModuleEditor& panel)
{
    auto* helper = panel.getResizeHelper();
    if (helper == nullptr)
        return;
    for (Row const& row : rows)
        placeDrawn(panel, controlOf(row), row);
    // A knob centred at y = 334 gets its read-out centred at 280.
    for (Row const* row : membersOf(rows, Kind::knob))
        helper->setCenterPreservingSize(getReadout(row->member), row->centreX, row->centreY - readoutAbove);
}

void StompboxControls::followKnobs()
{
    // Only a knob that moved since the last tick gets its text again (a user's change has already
    // reached its read-out through the knob's notification).
    for (size_t i = 0; i < readouts.size(); ++i)
    {
        double const value = knobs[i]->getValue();
        // While a read-out is being edited its stored value stays unchanged, so a knob that moved
        // meanwhile is picked up on the first tick after editing ends.
        if (value != readoutValues[i] && !readouts[i]->isBeingEdited())
        {
            readouts[i]->synchronizeValue();
            readoutValues[i] = value;
        }
    }
}

// The base is built first and the controls next, so binding in the body finds both ready. On
// destruction the controls go before the base.
StompboxPanel::StompboxPanel(Tavrel::juce_ext::AudioApplicationEditor* editor, int numParameters,
                             Sarvik::Model::Value model, std::vector<StompboxControls::Row> rows,
                             StompboxControls::BackgroundInset inset)
    : SarvikModuleEditor(editor, numParameters, &Tavrel::Singleton<Tavrel::FalseParameterBinder>::getInstance()),
      controls(model, std::move(rows), inset)
{
    controls.bindTo(*this);
}

StompboxPanel::~StompboxPanel() = default;

void StompboxPanel::paint(juce::Graphics& g)
{
    controls.paint(*this, g);
}

void StompboxPanel::onIdle()
{
    controls.followKnobs();
}

void StompboxPanel::onResize()
{
    controls.layout(*this);
}
