#include "Source/graphics/modules/stompboxes/BasicCompressorComponent.h"

namespace
{
using Panel = BasicCompressorComponent;
using Kind = StompboxControls::Kind;

// The controls are drawn at this share of their picture's frame.
constexpr float share = 0.4f;
// The compressor's Threshold and Ratio knobs are drawn smaller.
constexpr float smallShare = 0.3f;

// In binding order (the stacking order, bottom to top): kind, member, picture, module parameter,
// centre, share and, for knobs, the read-out's range and unit.
std::vector<StompboxControls::Row> rows()
{
    return {
        {Kind::knob, Panel::makeup, "Knob.png", 5, 400, 334, share, -18.0, 18.0, "dB"},
        {Kind::knob, Panel::threshold, "Knob.png", 1, 448, 244, smallShare, -36.0, 6.0, "dB"},
        {Kind::knob, Panel::ratio, "Knob.png", 2, 352, 244, smallShare, 1.0, 4.0, ": 1"},
        {Kind::lamp, 0, "IndicatorPower.png", 0, 400, 254, share},
        {Kind::footswitch, 0, "ButtonFootswitch.png", 0, 400, 514, share},
    };
}
} // namespace

BasicCompressorComponent::BasicCompressorComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : StompboxPanel(editor, numParameters, Sarvik::Model::Comp, rows(), StompboxControls::BackgroundInset{0, 0})
{}

BasicCompressorComponent::~BasicCompressorComponent() = default;
