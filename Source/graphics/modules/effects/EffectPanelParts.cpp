/*
 * Gives the effect panels their note value lookups, label and button styles, and control
 * placement. The lookups read one constant table, so a position from noteValueIndex can go
 * straight to noteValueName or noteValueLength. The placing functions work in reference units and
 * rely on the panel's resize helper, returning without effect while there is none. A panel styles
 * its controls when it builds them and places them again at each layout.
 */
#include "Source/graphics/modules/effects/EffectPanelParts.h"

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>

namespace EffectPanelParts
{
namespace
{
struct NoteValue
{
    char const* name;
    // In whole notes. A triplet is two thirds of its straight value and a dotted one three halves,
    // so 1/8 gives 1/12 and 3/16.
    double length;
};

// Triplet, straight and dotted of each value from a thirty-second to a double whole note.
constexpr NoteValue noteValues[numNoteValues] = {
    {"1/32 T", 1.0 / 48.0}, {"1/32", 1.0 / 32.0}, {"1/32 D", 3.0 / 64.0},
    {"1/16 T", 1.0 / 24.0}, {"1/16", 1.0 / 16.0}, {"1/16 D", 3.0 / 32.0},
    {"1/8 T", 1.0 / 12.0},  {"1/8", 1.0 / 8.0},   {"1/8 D", 3.0 / 16.0},
    {"1/4 T", 1.0 / 6.0},   {"1/4", 1.0 / 4.0},   {"1/4 D", 3.0 / 8.0},
    {"1/2 T", 1.0 / 3.0},   {"1/2", 1.0 / 2.0},   {"1/2 D", 3.0 / 4.0},
    {"1 T", 2.0 / 3.0},     {"1", 1.0},           {"1 D", 3.0 / 2.0},
    {"2 T", 4.0 / 3.0},     {"2", 2.0},           {"2 D", 3.0},
};

// The caption box of the reverb and chorus panels, in reference units.
constexpr int captionWidth = 120, captionHeight = 24;

bool inTable(int i) noexcept
{
    return i >= 0 && i < numNoteValues;
}
} // namespace

juce::Colour screenTextColour()
{
    return juce::Colour(0xFFDB2727);
}

char const* noteValueName(int i) noexcept
{
    return inTable(i) ? noteValues[i].name : "";
}

double noteValueLength(int i) noexcept
{
    return inTable(i) ? noteValues[i].length : 0.0;
}

int noteValueIndex(double normalised) noexcept
{
    // Equal steps over the knob's travel: 0.5 × 21 = 10.5, floored to 10, which is "1/4".
    double const scaled = std::floor(normalised * numNoteValues);
    // Written as a negation so that NaN, which fails every comparison, also ends at 0 and never
    // reaches the integer cast.
    if (!(scaled >= 0.0))
        return 0;
    // Position 1.0 scales to 21, one past the table. Testing before the cast also keeps infinity
    // and huge values out of it.
    if (scaled >= numNoteValues - 1)
        return numNoteValues - 1;
    return static_cast<int>(scaled);
}

Tavrel::Array<Tavrel::String> noteValueNames()
{
    Tavrel::Array<Tavrel::String> names;
    for (auto const& value : noteValues)
        names.add(Tavrel::String(value.name));
    return names;
}

Tavrel::ParameterTextToValueMapper<double> noteValueMapper()
{
    return Tavrel::ParameterTextToValueMapper<double>(noteValueNames());
}

void formatControlLabel(juce::Label& label)
{
    label.setJustificationType(juce::Justification::centred);
    label.setFont(SarvikLookAndFeelImpl::Fonts::getFxRackFont().withHeight(labelFontHeight));
}

void formatScreenLabel(juce::Label& label)
{
    formatControlLabel(label);
    label.setColour(juce::Label::textColourId, juce::Colours::red);
}

void styleScreenButton(juce::TextButton& button, juce::String const& text, int width, int height,
                       bool clickingTogglesState)
{
    button.setButtonText(text);
    button.setSize(width, height);
    button.setClickingTogglesState(clickingTogglesState);
    // The button keeps a plain reference to this shared look and does not own it.
    button.setLookAndFeel(&DigitalMonitorLookAndFeel::getInstance());
}

void styleSpilloverSwitch(juce::TextButton& button)
{
    styleScreenButton(button, "SPILLOVER", 80, 18, true);
    button.setColour(juce::TextButton::textColourOnId, screenTextColour());
    button.setColour(juce::TextButton::textColourOffId, juce::Colours::grey);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    // JUCE has no outline colour for text buttons; its stock look borrows the combo box's, hence
    // this id.
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.getProperties().set(DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent, true);
}

juce::Image modelImage(char const* name, Sarvik::Model::Value model)
{
    return BinaryResources::getImage(juce::String(name), model);
}

void placeCaption(SarvikModuleEditor& panel, juce::Label& caption, int cx, int cy)
{
    auto* helper = panel.getResizeHelper();
    if (helper == nullptr)
        return;
    // The size has to be in place before setCenter registers the caption. Later layouts skip this,
    // so the scaled size is not reset.
    if (helper->getDimensions(caption) == nullptr)
        caption.setSize(captionWidth, captionHeight);
    helper->setCenter(caption, cx, cy);
    helper->resizeLabelFont(caption, labelReferenceFontHeight);
}

void paintBackground(juce::Graphics& g, juce::Component const& panel, juce::Image const& background)
{
    // The placement keeps the picture's proportions, so a panel of another shape shows uncovered
    // margins.
    if (background.isValid())
        g.drawImage(background, panel.getLocalBounds().toFloat(),
                    juce::RectanglePlacement(juce::RectanglePlacement::centred), false);
}

void placeDrawn(SarvikModuleEditor& panel, juce::Component& control, int cx, int cy, float share)
{
    // setCenter registers the control and sizes it with the panel; the transform then scales it
    // about the panel's origin, so the untransformed centre sits at the wanted centre divided by
    // the share.
    auto* helper = panel.getResizeHelper();
    if (helper == nullptr)
        return;
    helper->setCenter(control, cx, cy);
    double const r = helper->getRatio();
    auto const bounds = control.getBounds();
    // With ratio 1, cx 938 and share 0.5, x is 1876. A control 128 wide starts at 1812 and, once
    // scaled, covers 906 to 970, centred on 938. The share must not be zero.
    double const x = cx * r / share;
    double const y = cy * r / share;
    control.setTransform(juce::AffineTransform::scale(share));
    control.setTopLeftPosition(juce::roundToInt(x - bounds.getWidth() / 2.0),
                               juce::roundToInt(y - bounds.getHeight() / 2.0));
}

juce::Rectangle<float> drawnBounds(juce::Component const& control)
{
    // getBounds leaves the transform out, so it is applied here to get the visible area.
    return control.getBounds().toFloat().transformedBy(control.getTransform());
}

RimLamp::RimLamp(Sarvik::Model::Value model)
    : FilmStripToggleButton(modelImage("BackgroundRim.png", model), false, juce::String())
{
    setEnabled(false);
    // Disabling alone would not do: a disabled JUCE component still swallows the clicks that land
    // on it.
    setInterceptsMouseClicks(false, true);
}

RimLamp::~RimLamp() = default;

void RimLamp::placeOn(SarvikModuleEditor& panel)
{
    placeDrawn(panel, *this, referenceWidth / 2, referenceHeight / 2, rimLampShare);
}
} // namespace EffectPanelParts
