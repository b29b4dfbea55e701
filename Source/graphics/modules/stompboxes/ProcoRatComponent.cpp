#include "Source/graphics/modules/stompboxes/ProcoRatComponent.h"

namespace
{
using Panel = ProcoRatComponent;
using Kind = StompboxControls::Kind;

// The controls are drawn at this share of their picture's frame.
constexpr float share = 0.4f;

// In binding order (the stacking order, bottom to top): kind, member, picture, module parameter,
// centre, share and, for knobs, the read-out's range and unit.
std::vector<StompboxControls::Row> rows()
{
    return {
        {Kind::knob, Panel::distortion, "Knob.png", 1, 352, 244, share},
        {Kind::knob, Panel::filter, "Knob.png", 2, 448, 244, share},
        {Kind::knob, Panel::volume, "Knob.png", 3, 400, 334, share},
        {Kind::lamp, 0, "IndicatorPower.png", 0, 400, 254, share},
        {Kind::footswitch, 0, "ButtonFootswitch.png", 0, 400, 514, share},
    };
}
} // namespace

ProcoRatComponent::ProcoRatComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : StompboxPanel(editor, numParameters, Sarvik::Model::Rattus, rows(), StompboxControls::BackgroundInset{0, 0})
{}

ProcoRatComponent::~ProcoRatComponent() = default;
