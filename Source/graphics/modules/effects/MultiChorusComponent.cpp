/*
 * Builds the chorus panel, binds its controls to the processor's parameters and keeps them laid
 * out and up to date. Two constant tables, indexed by the knob and caption enums, supply
 * parameters, ranges, texts and positions to the constructor and to onResize. A knob's position
 * reaches its read-out through the mapper from mapperFor, except that VOICES and TEMPO take their
 * shown text from labelledText. On idle ticks the sync parameter decides which of the two
 * overlapping knobs is visible, and read-outs of moved knobs are refreshed.
 */
#include "Source/graphics/modules/effects/MultiChorusComponent.h"

#include "Source/SarvikModel.h"
#include "Source/graphics/modules/effects/EffectPanelParts.h"
#include "models/effects/MultiChorus.h"
#include "models/effects/NoteValueTable.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_components/parameters/ParameterTextMapper.h"

namespace
{
using Panel = MultiChorusComponent;
using Curve = Tavrel::ScaleType;
using P = Tavrel::MultiChorus::Parameters;

// The chorus's own ranges and curves (single precision, as the chorus holds them), depth and
// mix shown in percent.
Panel::Readout const readoutTable[Panel::numKnobs] = {
    {P::Depth, false, 0.0, 1.0, Curve::Linear, 1, "%", 100.0, 938, 172},
    {P::Rate, false, static_cast<double>(0.1f), 5.0, Curve::SlowStart, 2, "Hz", 1.0, 793, 172},
    {P::Tempo, true, 0.0, 1.0, Curve::Linear, 0, "", 1.0, 793, 172},
    {P::Wet, false, 0.0, 1.0, Curve::Linear, 1, "%", 100.0, 1083, 172},
    {P::Voices, true, 0.0, 1.0, Curve::Linear, 0, "", 1.0, 447, 172},
    {P::HpfFrequency, false, 5.0, 10000.0, Curve::SlowStart, 0, "Hz", 1.0, 157, 172},
    {P::LpfFrequency, false, 500.0, 24000.0, Curve::SlowStart, 0, "Hz", 1.0, 302, 172},
};

struct CaptionPlace
{
    char const* text;
    int x, y;
};
// Rows follow the Caption enum, because the constructor and onResize look them up by that index.
// Positions are centres in reference units.
constexpr CaptionPlace captionTable[Panel::numCaptions] = {
    {"LOW CUT", 97, 172}, {"HIGH CUT", 238, 172}, {"VOICES", 393, 172},
    {"DEPTH", 992, 172},  {"RATE", 843, 172},     {"MIX", 1129, 172},
};

// Common to all read-outs: 44 units above the knob centres at 172, while x comes from each knob's
// own row.
constexpr int readoutY = 128;
constexpr int syncX = 620, syncY = 172;
constexpr int switchWidth = 80, switchHeight = 18;
constexpr int powerX = 1169, powerY = 118;
constexpr int readoutWidth = 96, readoutHeight = 20;

juce::Image chorusImage(char const* name)
{
    return EffectPanelParts::modelImage(name, Sarvik::Model::Chorus);
}

Tavrel::Array<Tavrel::String> textsOf(juce::StringArray const& names)
{
    Tavrel::Array<Tavrel::String> texts;
    for (auto const& name : names)
        texts.add(Tavrel::String(name.toRawUTF8()));
    return texts;
}

/** Numeric read-outs print the physical value times the display scale on the parameter's
    curve. The labelled ones split the knob into equal shares and take a typed label as the
    middle of its share; what they show is the chorus's own choice (see labelledText). */
Tavrel::ParameterTextToValueMapper<double> mapperFor(int knob)
{
    Panel::Readout const& r = readoutTable[knob];
    if (knob == Panel::voices)
    {
        // The labels come from the chorus's own list of counts, so a typed count is matched
        // against what it can play.
        juce::StringArray counts;
        for (int count : Tavrel::MultiChorus::numVoices)
            counts.add(juce::String(count));
        return Tavrel::ParameterTextToValueMapper<double>(textsOf(counts));
    }
    if (knob == Panel::tempo)
        return EffectPanelParts::noteValueMapper();
    // Both ends are scaled, so depth's 0 to 1 becomes 0 to 100 and the middle of its linear travel
    // reads 50 percent. A typed 50 therefore maps back to position 0.5.
    return Tavrel::ParameterTextToValueMapper<double>(r.minimum * r.scale, r.maximum * r.scale, r.curve, r.decimals,
                                                      r.unit);
}
/** The step the chorus plays at a knob position: it reads the knob in single precision, so near
    a share's end the double-precision share and the chorus's step may differ. */
juce::String labelledText(int knob, double position)
{
    float const v = static_cast<float>(position);
    if (knob == Panel::voices)
        return juce::String(Tavrel::MultiChorus::voiceCountFor(v));
    // Any knob other than VOICES ends here, so TEMPO is the only other one to pass. StringArray
    // returns an empty string for an index outside the list.
    return Panel::tempoNames()[Tavrel::NoteValueTable::index(v)];
}
} // namespace

Panel::Readout const& MultiChorusComponent::readout(int knob)
{
    // Rows stand in Knob enum order and the index is not checked, so it must lie from 0 to
    // numKnobs - 1. A new knob needs its row at the same position as its enumerator.
    return readoutTable[knob];
}

juce::StringArray const& MultiChorusComponent::tempoNames()
{
    // Built on the first call and shared by all panels. The order must match the chorus's note
    // value steps, since labelledText indexes it by step, and the spelling must match
    // EffectPanelParts's table, which reads typed names back.
    static juce::StringArray const names{"1/32 T", "1/32",  "1/32 D", "1/16 T", "1/16",  "1/16 D", "1/8 T",
                                         "1/8",    "1/8 D", "1/4 T",  "1/4",    "1/4 D", "1/2 T",  "1/2",
                                         "1/2 D",  "1 T",   "1",      "1 D",    "2 T",   "2",      "2 D"};
    return names;
}

MultiChorusComponent::MultiChorusComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : SarvikModuleEditor(editor, numParameters, &Tavrel::Singleton<Tavrel::FalseParameterBinder>::getInstance()),
      background(chorusImage("Background.png"))
{
    for (auto& caption : captions)
        caption = std::make_unique<juce::Label>(juce::String(), juce::String());
    // One strip serves all seven knobs; copies of a juce::Image share the same pixel data.
    juce::Image const knobStrip = chorusImage("Knob.png");
    EffectPanelParts::makeKnobs(knobs, knobStrip);
    sync = std::make_unique<TextButtonMidiAware>(juce::String());
    power = std::make_unique<FilmStripToggleButton>(chorusImage("ButtonPower.png"), false, juce::String());
    rim = std::make_unique<EffectPanelParts::RimLamp>(Sarvik::Model::Chorus);
    EffectPanelParts::makeReadouts(readouts, readoutValues, readoutWidth, readoutHeight);

    // The number of snap points is a constant of its own, so it has to be kept equal to the number
    // of voice counts the chorus offers.
    getKnob(voices).setSnapPoints(voiceSnapPoints);

    for (int caption = 0; caption < numCaptions; ++caption)
    {
        juce::Label& label = getCaption(caption);
        label.setText(captionTable[caption].text, juce::dontSendNotification);
        formatControlLabel(label);
        addAndMakeVisible(label);
    }

    EffectPanelParts::styleScreenButton(*sync, "BPM SYNC", switchWidth, switchHeight, true);

    // Rate and tempo are both bound here, whichever is visible, so the hidden one keeps following
    // its parameter.
    for (int knob : {depth, rate, tempo, mix, voices, lowCut, highCut})
        addControlAndBind(&getKnob(knob), readoutTable[knob].parameter, true, true);
    addControlAndBind(sync.get(), P::BpmSync, true, true);
    addControlAndBind(power.get(), P::Status, true, true);
    // Bound to the same parameter as the power button, which is how the lamp follows it without
    // taking clicks.
    addControlAndBind(rim.get(), P::Status, true, true);

    // addChildComponent adds the read-outs without showing them, unlike the captions above.
    for (auto& r : readouts)
        addChildComponent(*r);
    for (int knob : {voices, depth, rate, tempo, mix, lowCut, highCut})
        getKnob(knob).attachValueLabel(&getReadout(knob), mapperFor(knob));
    // Replaces only the text shown; typed text still goes through the mapper attached above. The
    // knob index is captured by value because the function outlives the loop.
    for (int knob : {voices, tempo})
        getReadout(knob).valueToText = [knob](double position) { return labelledText(knob, position); };

    // Comes last because onResize dereferences every control, so all of them must exist before a
    // layout can run.
    setResizable(referenceWidth, referenceHeight);
}

MultiChorusComponent::~MultiChorusComponent()
{
    // The read-outs stop listening to their knobs before the knobs go; the base never deletes the
    // controls it binds.
    for (auto& r : readouts)
        r.reset();
}

void MultiChorusComponent::formatControlLabel(juce::Label& label)
{
    // The qualification is needed: inside the class the bare name means this member, which would
    // call itself without end.
    EffectPanelParts::formatControlLabel(label);
}

void MultiChorusComponent::paint(juce::Graphics& g)
{
    EffectPanelParts::paintBackground(g, *this, background);
}

void MultiChorusComponent::onIdle()
{
    // Read from the processor rather than from the switch, so a change made elsewhere also swaps
    // the knobs.
    bool const synced = getAudioProcessorParameterValue(P::BpmSync) >= 0.5f;
    // The two knobs have the same centre (793, 172), so exactly one may be visible at a time.
    getKnob(rate).setVisible(!synced);
    getKnob(tempo).setVisible(synced);
    // Covers the hidden knob too, so its read-out is current when sync changes. On the first tick
    // the stored values are NaN, which differs from any number, so each read-out not being edited
    // is filled.
    EffectPanelParts::refreshMovedReadouts(knobs, readouts, readoutValues);
}

void MultiChorusComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    for (int knob = 0; knob < numKnobs; ++knob)
        EffectPanelParts::placeDrawn(*this, getKnob(knob), readoutTable[knob].centreX, readoutTable[knob].centreY,
                                     controlShare);
    EffectPanelParts::placeDrawn(*this, *power, powerX, powerY, controlShare);
    rim->placeOn(*this);

    for (int caption = 0; caption < numCaptions; ++caption)
        EffectPanelParts::placeCaption(*this, getCaption(caption), captionTable[caption].x, captionTable[caption].y);
    // The switch is drawn at full size and needs no transform, so the helper places it directly.
    helper->setCenter(*sync, syncX, syncY);
    // Rate and tempo read-outs also land on one spot, (793, 128), matching their shared knob
    // place.
    for (int knob = 0; knob < numKnobs; ++knob)
        helper->setCenterPreservingSize(getReadout(knob), readoutTable[knob].centreX, readoutY);
}
