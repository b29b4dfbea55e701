#include "Source/graphics/modules/stompboxes/AnalogManKingOfToneComponent.h"

namespace
{
using Panel = AnalogManKingOfToneComponent;
using Kind = StompboxControls::Kind;

// The controls are drawn at this share of their picture's frame.
constexpr float share = 0.4f;

// In binding order (the stacking order, bottom to top): kind, member, picture, module parameter,
// centre, share and, for knobs, the read-out's range and unit.
std::vector<StompboxControls::Row> rows()
{
    return {
        {Kind::knob, Panel::volumeA, "Knob.png", 4, 270, 334, share},
        {Kind::knob, Panel::gainA, "Knob.png", 1, 222, 244, share},
        {Kind::knob, Panel::toneA, "Knob.png", 2, 318, 244, share},
        {Kind::lamp, 0, "IndicatorPowerRed.png", 0, 270, 254, share},
        {Kind::footswitch, 0, "ButtonFootswitch.png", 0, 270, 514, share},
        {Kind::knob, Panel::volumeB, "Knob.png", 12, 462, 334, share},
        {Kind::knob, Panel::gainB, "Knob.png", 9, 414, 244, share},
        {Kind::knob, Panel::toneB, "Knob.png", 10, 510, 244, share},
        {Kind::lamp, 1, "IndicatorPowerYellow.png", 8, 462, 254, share},
        {Kind::footswitch, 1, "ButtonFootswitch.png", 8, 462, 514, share},
    };
}
} // namespace

AnalogManKingOfToneComponent::AnalogManKingOfToneComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : StompboxPanel(editor, numParameters, Sarvik::Model::King, rows(), StompboxControls::BackgroundInset{0, 68})
{}

AnalogManKingOfToneComponent::~AnalogManKingOfToneComponent() = default;
