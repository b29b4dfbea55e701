/*
 * Builds and runs a reverb's rack panel from one table, whose rows give each knob its parameter,
 * physical range, curve, caption and positions. The constructor creates the controls, binds knobs
 * and switches to parameters by index and gives each read-out a text mapper made from the same
 * row. Type buttons write the Model metadata, and the idle tick reads it back to light the current
 * one. A slot announcement passes through an atomic and reaches the SPREAD knob on the next tick.
 */
#include "Source/graphics/modules/effects/BrevantiReverbComponent.h"

#include "Source/SarvikModel.h"
#include "Source/core/SarvikSlot.h"
#include "Source/graphics/modules/effects/EffectPanelParts.h"
#include "models/effects/BrevantiReverb.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_components/parameters/ParameterTextMapper.h"

namespace
{
using Panel = BrevantiReverbComponent;
using Curve = Tavrel::ScaleType;
using P = Tavrel::BrevantiReverb::Parameters;

// The reverb's own ranges and curves (single precision, as the reverb holds them), shown in the
// units of the panel: levels and the decay time in percent, the high cut in kHz.
Panel::Readout const readoutTable[Panel::numKnobs] = {
    {P::WetLevel, "MIX", 0.0, 2.0, Curve::Linear, 1, "%", 100.0, 1084, 172, 1129, 172},
    {P::PreDelay, "PRE DLY", 0.0, 200.0, Curve::Linear, 0, "ms", 1.0, 447, 172, 389, 172},
    {P::Time, "DECAY", static_cast<double>(0.1f), 1.0, Curve::FastStart, 0, "%", 100.0, 938, 172, 992, 172},
    {P::Spread, "SPREAD", 0.5, 1.5, Curve::Linear, 1, "%", 100.0, 793, 172, 851, 172},
    {P::HpfFrequency, "LOW CUT", 20.0, 1000.0, Curve::SlowStart, 0, "Hz", 1.0, 157, 172, 97, 172},
    {P::LpfFrequency, "HIGH CUT", 4000.0, 22050.0, Curve::SlowStart, 1, "KHz", 0.001, 302, 172, 238, 172},
};

// Captions are made and stacked in this order.
constexpr Panel::Knob captionOrder[Panel::numKnobs] = {Panel::lowCut, Panel::highCut, Panel::preDelay,
                                                       Panel::spread, Panel::decay,   Panel::mix};

// Indexed by Type, whose order is digital, studio, chamber. The order on the panel differs, so
// typeCentreX puts CHAMBER at 620, between DIGITAL at 542 and STUDIO at 698. A new type needs an
// entry in both arrays.
constexpr char const* typeTexts[Panel::numTypes] = {"DIGITAL", "STUDIO", "CHAMBER"};
// Left to right on the panel: DIGITAL, CHAMBER, STUDIO.
constexpr int typeCentreX[Panel::numTypes] = {542, 698, 620};
constexpr int rowY = 172;
constexpr int readoutY = 128;
constexpr int typeWidth = 68, typeHeight = 18;
constexpr int spilloverX = 1009, spilloverY = 118;
constexpr int powerX = 1169, powerY = 118;
constexpr int readoutWidth = 96, readoutHeight = 20;

juce::Image reverbImage(char const* name)
{
    return EffectPanelParts::modelImage(name, Sarvik::Model::Reverb);
}

/** The number as the read-out prints it: the physical value times the display scale, on the
    parameter's curve. */
Tavrel::ParameterTextToValueMapper<double> mapperFor(Panel::Readout const& r)
{
    // Both ends of the range are scaled, so shown and typed text use display units: HIGH CUT runs
    // from 4000 × 0.001 = 4 to 22050 × 0.001 = 22.05 KHz, and MIX from 0 to 2 × 100 = 200 %.
    return Tavrel::ParameterTextToValueMapper<double>(r.minimum * r.scale, r.maximum * r.scale, r.curve, r.decimals,
                                                      r.unit);
}
} // namespace

Panel::Readout const& BrevantiReverbComponent::readout(int knob)
{
    return readoutTable[knob];
}

// The default branch leads to Studio, so studio and a value outside the enum both give it. The
// click handlers and showType share this mapping, which keeps the value written and the value
// recognised the same.
Tavrel::String const& BrevantiReverbComponent::typeValue(int type)
{
    using Value = Tavrel::BrevantiReverb::Metadata::Value;
    switch (type)
    {
        case digital:
            return Value::Digital;
        case chamber:
            return Value::Chamber;
        default:
            break;
    }
    return Value::Studio;
}

BrevantiReverbComponent::BrevantiReverbComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : SarvikModuleEditor(editor, numParameters, &Tavrel::Singleton<Tavrel::FalseParameterBinder>::getInstance()),
      background(reverbImage("Background.png"))
{
    for (auto& caption : captions)
        caption = std::make_unique<juce::Label>(juce::String(), juce::String());
    juce::Image const knobStrip = reverbImage("Knob.png");
    // Knobs, buttons and read-outs must exist before the steps below, because the getters
    // dereference their pointers without a check.
    EffectPanelParts::makeKnobs(knobs, knobStrip);
    power = std::make_unique<FilmStripToggleButton>(reverbImage("ButtonPower.png"), false, juce::String());
    spillover = std::make_unique<TextButtonMidiAware>(juce::String());
    rim = std::make_unique<EffectPanelParts::RimLamp>(Sarvik::Model::Reverb);
    for (auto& button : typeButtons)
        button = std::make_unique<TextButtonMidiAware>(juce::String());
    EffectPanelParts::makeReadouts(readouts, readoutValues, readoutWidth, readoutHeight);

    for (Knob knob : captionOrder)
    {
        juce::Label& caption = getCaption(knob);
        caption.setText(readoutTable[knob].caption, juce::dontSendNotification);
        formatControlLabel(caption);
        addAndMakeVisible(caption);
    }

    for (int type = 0; type < numTypes; ++type)
        EffectPanelParts::styleScreenButton(getTypeButton(type), typeTexts[type], typeWidth, typeHeight, true);
    EffectPanelParts::styleSpilloverSwitch(*spillover);

    for (auto& button : typeButtons)
        addAndMakeVisible(*button);

    for (int knob : {mix, preDelay, decay, spread, lowCut, highCut})
        addControlAndBind(&getKnob(knob), readoutTable[knob].parameter, true, true);
    addControlAndBind(rim.get(), P::Status, true, true);
    addControlAndBind(spillover.get(), P::TailSpillover, true, true);
    addControlAndBind(power.get(), P::Status, true, true);

    for (auto& r : readouts)
        addChildComponent(*r);
    for (int knob = 0; knob < numKnobs; ++knob)
        getKnob(knob).attachValueLabel(&getReadout(knob), mapperFor(readoutTable[knob]));

    // Each handler keeps its own copy of type. A click only writes the metadata; the lit button
    // changes when showType next reads it back.
    for (int type : {chamber, studio, digital})
        getTypeButton(type).onClick = [this, type] {
            setAudioProcessorMetadataValue(Tavrel::BrevantiReverb::Metadata::Model, Tavrel::Variant(typeValue(type)),
                                           true);
        };

    setResizable(referenceWidth, referenceHeight);
}

BrevantiReverbComponent::~BrevantiReverbComponent()
{
    // The read-outs stop listening to their knobs before the knobs go; the base never deletes the
    // controls it binds.
    for (auto& r : readouts)
        r.reset();
}

void BrevantiReverbComponent::formatControlLabel(juce::Label& label)
{
    EffectPanelParts::formatControlLabel(label);
}

void BrevantiReverbComponent::paint(juce::Graphics& g)
{
    EffectPanelParts::paintBackground(g, *this, background);
}

void BrevantiReverbComponent::onSlotIdChanged(int slotId)
{
    // Touches no component, which is what lets any thread call it; the release store pairs with
    // the acquire load in showSlot. Several announcements between two ticks leave only the last.
    announcedSlot.store(slotId, std::memory_order_release);
}

void BrevantiReverbComponent::showSlot()
{
    // Loaded once, so the comparison, shownSlot and the knob state all use one value even if
    // another slot is announced meanwhile.
    int const slot = announcedSlot.load(std::memory_order_acquire);
    // Both members start at noSlotYet, so the knob is left as built until a first announcement,
    // and afterwards it is touched only when the slot has changed.
    if (slot == shownSlot)
        return;
    shownSlot = slot;
    bool const effectSlot = slot >= Sarvik::Slot::Effect1 && slot <= Sarvik::Slot::Effect8;
    FilmStripKnob& knob = getKnob(spread);
    knob.setEnabled(effectSlot);
    knob.setAlpha(effectSlot ? 1.0f : dimmedAlpha);
}

void BrevantiReverbComponent::showType()
{
    // Read in place from the left processor, whose values the panel shows: a copy of the value
    // would allocate on every tick.
    Tavrel::ProgrammableComponent const* processor = getControlledInstance(0);
    // The pointer refers into the processor's own metadata, so it is used within this call only
    // and not kept.
    Tavrel::Variant const* current =
        processor != nullptr ? &processor->getMetadataValue(Tavrel::BrevantiReverb::Metadata::Model) : nullptr;
    Tavrel::String const* name = current != nullptr && current->isString() ? &current->stringValue() : nullptr;
    for (int type = 0; type < numTypes; ++type)
    {
        // With no processor, a value that is not a string or an empty name, no button is current,
        // so all three are enabled and unlit.
        bool const isCurrent = name != nullptr && !name->isNullOrEmpty() && name->equals(typeValue(type));
        TextButtonMidiAware& button = getTypeButton(type);
        // With Chamber current, CHAMBER is lit and disabled while the other two stay clickable, so
        // a click asks for a change of type.
        button.setEnabled(!isCurrent);
        button.setToggleState(isCurrent, juce::dontSendNotification);
    }
}

void BrevantiReverbComponent::onIdle()
{
    showType();
    showSlot();
    EffectPanelParts::refreshMovedReadouts(knobs, readouts, readoutValues);
}

void BrevantiReverbComponent::onResize()
{
    auto* helper = getResizeHelper();
    // The helper converts reference units to the panel's current size; without one, nothing is
    // placed.
    if (helper == nullptr)
        return;
    for (int knob = 0; knob < numKnobs; ++knob)
        EffectPanelParts::placeDrawn(*this, getKnob(knob), readoutTable[knob].centreX, readoutTable[knob].centreY,
                                     controlShare);
    EffectPanelParts::placeDrawn(*this, *power, powerX, powerY, controlShare);
    rim->placeOn(*this);

    for (int knob = 0; knob < numKnobs; ++knob)
        EffectPanelParts::placeCaption(*this, getCaption(knob), readoutTable[knob].captionX,
                                       readoutTable[knob].captionY);
    for (int type = 0; type < numTypes; ++type)
        helper->setCenter(getTypeButton(type), typeCentreX[type], rowY);
    helper->setCenter(*spillover, spilloverX, spilloverY);
    for (int knob = 0; knob < numKnobs; ++knob)
        helper->setCenterPreservingSize(getReadout(knob), readoutTable[knob].centreX, readoutY);
}
