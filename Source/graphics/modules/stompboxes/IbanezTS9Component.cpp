#include "Source/graphics/modules/stompboxes/IbanezTS9Component.h"

namespace
{
using Panel = IbanezTS9Component;
using Kind = StompboxControls::Kind;

// The controls are drawn at this share of their picture's frame.
constexpr float share = 0.4f;

// In binding order (the stacking order, bottom to top): kind, member, picture, module parameter,
// centre, share and, for knobs, the read-out's range and unit.
std::vector<StompboxControls::Row> rows()
{
    return {
        {Kind::knob, Panel::drive, "Knob.png", 1, 284, 244, share},
        {Kind::knob, Panel::level, "Knob.png", 3, 332, 334, share},
        {Kind::knob, Panel::tone, "Knob.png", 2, 380, 244, share},
        {Kind::lamp, 0, "IndicatorPower.png", 0, 332, 254, share},
        {Kind::footswitch, 0, "ButtonFootswitch.png", 0, 332, 514, share},
    };
}
} // namespace

IbanezTS9Component::IbanezTS9Component(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : StompboxPanel(editor, numParameters, Sarvik::Model::Scream, rows(), StompboxControls::BackgroundInset{136, 0})
{}

IbanezTS9Component::~IbanezTS9Component() = default;
