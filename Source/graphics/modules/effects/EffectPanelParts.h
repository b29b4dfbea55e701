#pragma once

// What the rack's effect panels (delay, reverb, chorus) have in common: the 1240 × 304 reference
// area, the shares their pictures are drawn at, the 21 note values of tempo sync, the label and
// screen-button styles, the rim lamp and the placing of a control drawn at a share of its picture.
// Message thread only.

#include "Source/SarvikModel.h"
#include "Source/SarvikModuleEditor.h"
#include "tavrel_components/parameters/ParameterTextMapper.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/text/String.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <limits>
#include <memory>

namespace EffectPanelParts
{
/** The effect panels' reference area. */
constexpr int referenceWidth = 1240;
constexpr int referenceHeight = 304;
/** Knobs and power buttons are drawn at half their frame, the rim lamp at this share of its own. */
constexpr float controlShare = 0.5f;
constexpr float rimLampShare = 0.512f;
/** Frames of every effect knob strip. */
constexpr int knobFrames = 129;
/** Caption and read-out fonts: built at this height, laid out at the reference height. */
constexpr float labelFontHeight = 10.0f;
constexpr float labelReferenceFontHeight = 13.0f;

/** The red of the screen read-outs and of a lit SPILLOVER text (opaque RGB 219, 39, 39). */
juce::Colour screenTextColour();

//==================================================================================================
// Note values of tempo sync

/** The note values a tempo-synchronised parameter steps through, shortest family first. */
constexpr int numNoteValues = 21;

/** Note value i's name, "1/32 T" (0) to "2 D" (20); empty outside the table. */
char const* noteValueName(int i) noexcept;

/** Note value i's length in whole notes (1/48 to 3); 0 outside the table. */
double noteValueLength(int i) noexcept;

/** The note value a normalised position selects: floor(21 × v), at most 20, at least 0 (NaN
    gives 0); the same steps as the processors. */
int noteValueIndex(double normalised) noexcept;

/** The 21 names in table order. */
Tavrel::Array<Tavrel::String> noteValueNames();

/** A read-out mapper that shows the note value of a position and takes a typed name back to the
    middle of its step. */
Tavrel::ParameterTextToValueMapper<double> noteValueMapper();

//==================================================================================================
// Styles

/** Centred, the rack font at the construction height. */
void formatControlLabel(juce::Label& label);
/** As a control caption, in plain red: the captions on the digital screen. */
void formatScreenLabel(juce::Label& label);

/** A key of the digital screen: its text, its size, whether a click toggles it, the digital
    look. */
void styleScreenButton(juce::TextButton& button, juce::String const& text, int width, int height,
                       bool clickingTogglesState);

/** The SPILLOVER switch: a toggling 80 × 18 screen key of which only the text shows, red when on
    and grey when off. */
void styleSpilloverSwitch(juce::TextButton& button);

//==================================================================================================
// Pictures and placing

/** The named picture of a model's own archive; null when absent. */
juce::Image modelImage(char const* name, Sarvik::Model::Value model);

/** Places a control that is drawn at `share` of its picture so that it appears centred on the
    reference point (cx, cy): the resize helper sizes it with the panel, the transform scales it
    about the panel's origin. Nothing happens before the panel has a resize helper. */
void placeDrawn(SarvikModuleEditor& panel, juce::Component& control, int cx, int cy, float share);

/** Sizes a caption to the panels' 120 × 24 caption box on its first layout (the helper keeps
    that as its reference size), centres it on the reference point (cx, cy) and scales its font
    from labelReferenceFontHeight. Nothing happens before the panel has a resize helper. */
void placeCaption(SarvikModuleEditor& panel, juce::Label& caption, int cx, int cy);

/** Draws a panel's artwork over its whole area, centred; nothing when the image is missing. */
void paintBackground(juce::Graphics& g, juce::Component const& panel, juce::Image const& background);

/** Where a control placed by placeDrawn appears, in the panel's coordinates (its transformed
    bounds). */
juce::Rectangle<float> drawnBounds(juce::Component const& control);

//==================================================================================================
// Knobs and their read-outs

/** One knob a slot, every one showing frame strip `strip` of knobFrames frames. */
template <std::size_t N>
void makeKnobs(std::array<std::unique_ptr<FilmStripKnob>, N>& knobs, juce::Image const& strip)
{
    for (auto& knob : knobs)
        knob = std::make_unique<FilmStripKnob>(strip, knobFrames, false, juce::String());
}

/** One centred read-out of width × height a slot, none given a value yet (NaN in `shown`). */
template <std::size_t N>
void makeReadouts(std::array<std::unique_ptr<KnobListeningValueLabel>, N>& readouts, std::array<double, N>& shown,
                  int width, int height)
{
    for (auto& r : readouts)
    {
        r = std::make_unique<KnobListeningValueLabel>(nullptr);
        r->setSize(width, height);
        r->setJustificationType(juce::Justification::centred);
    }
    shown.fill(std::numeric_limits<double>::quiet_NaN());
}

/** Gives the read-out of each knob that moved since the last call its text again, unless the
    user is typing in it; `shown` holds the values last given. A user's change has already reached
    its read-out through the knob's notification, so unmoved knobs are left alone. */
template <std::size_t N>
void refreshMovedReadouts(std::array<std::unique_ptr<FilmStripKnob>, N> const& knobs,
                          std::array<std::unique_ptr<KnobListeningValueLabel>, N> const& readouts,
                          std::array<double, N>& shown)
{
    for (std::size_t i = 0; i < N; ++i)
    {
        double const value = knobs[i]->getValue();
        if (value != shown[i] && !readouts[i]->isBeingEdited())
        {
            readouts[i]->synchronizeValue();
            shown[i] = value;
        }
    }
}

//==================================================================================================

/** The frame around the panel: it shows the power state ("Status") from the model's
    "BackgroundRim.png", is disabled and lets every click through to what lies beneath. Drawn at
    rimLampShare of its frame, centred on the panel. */
class RimLamp : public FilmStripToggleButton
{
public:
    explicit RimLamp(Sarvik::Model::Value model);
    ~RimLamp() override;

    /** Centred on the reference area, drawn at rimLampShare. */
    void placeOn(SarvikModuleEditor& panel);

private:
    JUCE_DECLARE_NON_COPYABLE(RimLamp)
};
} // namespace EffectPanelParts
