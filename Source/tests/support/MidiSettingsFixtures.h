#pragma once

// Fixtures of the MIDI assignments pop-up's tests: bindings made the way learning makes them, the
// tables read back as text, a slider dragged by mouse events, the application with its window and
// the pop-up shown by the MIDI button, and alert boxes recorded instead of shown. Include it from
// the test file (inside no namespace); the program links sarvik_test_support.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/popups/MidiSettingsComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <optional>
#include <vector>

namespace SarvikTestSupport::Midi
{
using Tavrel::MidiBinding;
using Tavrel::MidiLearnHandler;
using Tavrel::MidiMessageType;
using Tavrel::Variant;
using Special = MidiBinding::SpecialParameterId;
using Scope = MidiBinding::Type;

constexpr auto CC = MidiMessageType::ControlChange;
constexpr auto PC = MidiMessageType::ProgramChange;

/** Makes a binding the way learning makes it. */
inline void bind(MidiLearnHandler& handler, Scope::Value scope, int target, MidiMessageType::Value type, int number,
                 float min = 0.0f, float max = 1.0f, Variant const& data = Variant(), bool tap = false)
{
    handler.startLearningLoop(MidiBinding(scope, target, MidiMessageType::None, -1, min, max, data, tap), nullptr);
    Tavrel::MidiLearnMessage message;
    message.messageType = type;
    message.messageNumber = static_cast<std::uint8_t>(number);
    ASSERT_TRUE(handler.saveCurrentLearning(message, true).has_value());
}

inline Variant userPreset(char const* bank, char const* preset)
{
    Variant data(Variant::Type::Object);
    if (bank != nullptr)
        data.objectValue().set(Tavrel::String("Bank"), Variant(Tavrel::String(bank)));
    if (preset != nullptr)
        data.objectValue().set(Tavrel::String("Preset"), Variant(Tavrel::String(preset)));
    return data;
}

/** A cell as text: a label's text, a slider's value, a button's text; the remove button "[x]",
    "[x off]" when it is disabled and half transparent. */
inline juce::String cellText(juce::TableListBox& table, int column, int row)
{
    juce::Component* const cell = table.getCellComponent(column, row);
    if (cell == nullptr)
        return "<none>";
    if (auto* label = dynamic_cast<juce::Label*>(cell))
        return label->getText();
    if (auto* slider = dynamic_cast<juce::Slider*>(cell))
        return juce::String(slider->getValue(), 2);
    if (auto* remove = dynamic_cast<MidiSettingsTableCommons::MidiBindingActionIconButton*>(cell))
        return remove->isEnabled() ? "[x]" : (std::abs(remove->getAlpha() - 0.5f) < 0.01f ? "[x off]" : "[x disabled]");
    if (auto* button = dynamic_cast<juce::TextButton*>(cell))
        return button->getButtonText();
    return "?";
}

/** The table as text: rows separated by "; ", cells by " | ". */
inline juce::String describe(juce::TableListBox& table)
{
    juce::StringArray rows;
    int const columns = table.getHeader().getNumColumns(true);
    for (int r = 0; r < table.getModel()->getNumRows(); ++r)
    {
        juce::StringArray cells;
        for (int c = 1; c <= columns; ++c)
            cells.add(cellText(table, c, r));
        rows.add(cells.joinIntoString(" | "));
    }
    return rows.joinIntoString("; ");
}

/** The row whose first cell reads `name` (and whose message reads `message` when given); -1. */
inline int findRow(juce::TableListBox& table, juce::String const& name, juce::String const& message = {})
{
    for (int r = 0; r < table.getModel()->getNumRows(); ++r)
        if (cellText(table, 1, r) == name && (message.isEmpty() || cellText(table, 2, r) == message))
            return r;
    return -1;
}

inline juce::MouseEvent eventAt(juce::Component& target, juce::Point<float> at, juce::Point<float> pressedAt,
                                bool dragged)
{
    juce::Time const now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, now, pressedAt, now, 1, dragged);
}

/** Presses on the slider's track at `from` (0 … 1 along it), drags in steps to `to` and lets go. */
inline void dragSlider(juce::Slider& slider, double from, double to)
{
    auto const xOf = [&](double proportion) {
        return static_cast<float>(slider.getPositionOfValue(slider.proportionOfLengthToValue(proportion)));
    };
    float const y = static_cast<float>(slider.getHeight()) / 2.0f;
    juce::Point<float> const press(xOf(from), y);
    slider.mouseDown(eventAt(slider, press, press, false));
    for (int step = 1; step <= 4; ++step)
        slider.mouseDrag(eventAt(slider, {xOf(from + (to - from) * step / 4.0), y}, press, true));
    slider.mouseUp(eventAt(slider, {xOf(to), y}, press, true));
}

/** The application and its window; the pop-up shown the way the MIDI button shows it. */
struct MidiRig : SarvikTestSupport::EditorRig
{
    MidiLearnHandler& handler() { return *app->getMidiLearnHandler(); }
    MidiSettingsComponent& popup() { return editor->getMidiSettingsPopup(); }
    void show()
    {
        if (!popup().isVisible())
            editor->getMidiButton().triggerClick();
        ASSERT_TRUE(SarvikTestSupport::pumpUntil([&] { return popup().isVisible(); }));
    }
    std::optional<MidiBinding> binding(Scope::Value scope, MidiMessageType::Value type, int target, int number)
    {
        return handler().getBinding(scope, type, target, static_cast<unsigned char>(number));
    }
};

/** Records the alert boxes instead of showing them. */
struct RecordedBoxes
{
    RecordedBoxes()
    {
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box);
            return 0;
        });
    }
    ~RecordedBoxes() { AlertHelper::setTestResponder({}); }
    std::vector<AlertHelper::Box> boxes;
};

/** A scope's bindings as text: the handler's JSON form. */
inline juce::String bindingsText(MidiLearnHandler& handler, bool preset = false)
{
    Variant object(Variant::Type::Object);
    handler.exportBindingsToJSON(object, preset);
    return Tavrel::JSONSerializer::serialize(object).toJuceString();
}
} // namespace SarvikTestSupport::Midi
