/*
 * Turns mouse gestures into slider values and ties a slider to a label that shows and edits its
 * value. Each side holds a weak pointer to the other, so either may be destroyed first. Value
 * changes and drags reach the label through the slider's listener callbacks; typed text travels
 * back through applyTypedText, after which closeEditor rewrites the label from the slider. While
 * the editor is open, value changes leave the text alone, so that final rewrite is what brings the
 * label up to date.
 */
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <cmath>

// The three sensitivities are copied or applied in the constructor, so changing them affects only
// sliders created later.
int SliderMidiAware::defaultMouseDragSensitivity = 250;
float SliderMidiAware::defaultMouseWheelSensitivity = 1.0f;
float SliderMidiAware::defaultSensitiveMouseWheelSensitivity = 0.1f;
// Both modifier sets are read at each mouse event, so a change takes effect on existing sliders
// too.
juce::ModifierKeys SliderMidiAware::defaultValueEditorMenuModifierKeys{juce::ModifierKeys::rightButtonModifier
                                                                       | juce::ModifierKeys::ctrlModifier};
juce::ModifierKeys SliderMidiAware::defaultSensitiveMouseWheelModifierKeys{juce::ModifierKeys::ctrlModifier};

SliderMidiAware::SliderMidiAware(juce::Slider::SliderStyle style, juce::String const& name)
    : juce::Slider(name),
      mouseWheelSensitivity(defaultMouseWheelSensitivity),
      sensitiveMouseWheelSensitivity(defaultSensitiveMouseWheelSensitivity)
{
    setSliderStyle(style);
    setSliderSnapsToMousePosition(false);
    setMouseDragSensitivity(defaultMouseDragSensitivity);
    setRange(0.0, 1.0, 0.0);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setDoubleClickReturnValue(true, 0.5, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    setPopupMenuEnabled(false);
}

void SliderMidiAware::attachValueLabel(KnobListeningValueLabel* label)
{
    if (label == nullptr)
        return;
    valueLabel = label;
    label->bindToSlider(this);
}

void SliderMidiAware::attachValueLabel(KnobListeningValueLabel* label,
                                       Tavrel::ParameterTextToValueMapper<double> const& mapper)
{
    if (label == nullptr)
        return;
    // The label must be bound before sliderValueChanged, which ignores other sliders, and must
    // have its mapper before the text is refreshed.
    attachValueLabel(label);
    label->setMapper(mapper);
    label->sliderValueChanged(this);
    label->valueToText = nullptr;
}

KnobListeningValueLabel* SliderMidiAware::getValueLabel() const
{
    return valueLabel.getComponent();
}

void SliderMidiAware::mouseDown(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    // An exact match: with shift held as well, the press goes on to juce::Slider.
    if (e.mods.getRawFlags() == defaultValueEditorMenuModifierKeys.getRawFlags())
    {
        if (auto* label = valueLabel.getComponent())
        {
            label->setVisible(true);
            label->showEditor();
        }
        return;
    }
    juce::Slider::mouseDown(e);
}

void SliderMidiAware::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::Slider::mouseDrag(e);
}

void SliderMidiAware::mouseUp(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
    {
        // Opened on release; the press and the drag only hold the event back.
        showConfigurationPopup();
        return;
    }
    juce::Slider::mouseUp(e);
}

void SliderMidiAware::mouseDoubleClick(juce::MouseEvent const& e)
{
    // Keeps two quick right clicks from resetting the value.
    if ((e.mods.getRawFlags() & juce::ModifierKeys::rightButtonModifier) != 0)
        return;
    juce::Slider::mouseDoubleClick(e);
}

void SliderMidiAware::mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    juce::MouseWheelDetails scaled = wheel;
    bool const sensitive = e.mods.getRawFlags() == defaultSensitiveMouseWheelModifierKeys.getRawFlags();
    // Scales a copy, since the incoming details are const. With the default settings a deltaY of
    // 0.5 stays 0.5, and becomes 0.05 with ctrl alone held.
    scaled.deltaY *= sensitive ? sensitiveMouseWheelSensitivity : mouseWheelSensitivity;
    juce::Slider::mouseWheelMove(e, scaled);
}

//======================================================================================================
KnobListeningValueLabel::KnobListeningValueLabel(juce::Slider* slider)
    : juce::Label({}, {}),
      boundSlider(slider),
      mapper(0.0, 1.0, Tavrel::ScaleType::Linear, 2, "")
{
    setJustificationType(juce::Justification::centred);
    // The colours are copied once, making the label look like a slider's own text box; a later
    // change of look and feel does not update them.
    auto& look = getLookAndFeel();
    setColour(juce::Label::backgroundColourId, look.findColour(juce::Slider::textBoxBackgroundColourId));
    setColour(juce::Label::outlineColourId, look.findColour(juce::Slider::textBoxOutlineColourId));
    setColour(juce::Label::textColourId, look.findColour(juce::Slider::textBoxTextColourId));
    setSize(60, 24);
    // Lets long text be squeezed to half its width before it is cut short.
    setMinimumHorizontalScale(0.5f);
    // A single click opens the editor.
    setEditable(true, false, false);
    if (slider != nullptr)
        slider->addListener(this);
    // alwaysVisible is read when the editor closes, so it can be set at any time after
    // construction.
    onEditorHide = [this] { setVisible(alwaysVisible); };
}

KnobListeningValueLabel::~KnobListeningValueLabel()
{
    // The slider may outlive the label: it must not call back into a destroyed listener.
    if (auto* slider = boundSlider.getComponent())
        slider->removeListener(this);
}

void KnobListeningValueLabel::bindToSlider(juce::Slider* slider)
{
    if (slider != nullptr)
        slider->addListener(this);
    auto* previous = boundSlider.getComponent();
    // Another slider's registration is removed so that its changes stop reaching this label;
    // rebinding to the same slider keeps it.
    if (previous != nullptr && previous != slider)
        previous->removeListener(this);
    boundSlider = slider;
    if (slider != nullptr)
        slider->addListener(this); // a listener is held once
}

void KnobListeningValueLabel::showValueOf(juce::Slider const& slider)
{
    // A linear share of the range: 2.5 on a slider from 0 to 10 is passed on as 0.25.
    double const v = Widgets::toNormalizedValue<double>(slider);
    juce::String const text =
        valueToText ? valueToText(v) : juce::String::fromUTF8(mapper.getFullTextValueFor(v).getCharPointer());
    // A refresh is not an edit by the user, so the label's own listeners are not told.
    setText(text, juce::dontSendNotification);
}

void KnobListeningValueLabel::synchronizeValue()
{
    // Reads the slider directly, which also catches values that were set without a notification.
    auto* slider = boundSlider.getComponent();
    if (slider != nullptr && !isBeingEdited())
        showValueOf(*slider);
}

void KnobListeningValueLabel::sliderValueChanged(juce::Slider* slider)
{
    // Setting a label's text closes its editor: a value that changes while the user types (host
    // automation, the views' idle refresh) must not throw the typed text away.
    if (slider != nullptr && slider == boundSlider.getComponent() && !isBeingEdited())
        showValueOf(*slider);
}

void KnobListeningValueLabel::sliderDragStarted(juce::Slider* slider)
{
    if (slider == nullptr || slider != boundSlider.getComponent())
        return;
    if (!alwaysVisible)
        setVisible(true);
    // The text may be out of date if the value was last set without a notification.
    showValueOf(*slider);
}

void KnobListeningValueLabel::sliderDragEnded(juce::Slider* slider)
{
    if (slider == nullptr || slider != boundSlider.getComponent())
        return;
    if (!alwaysVisible)
        setVisible(false);
}

juce::TextEditor* KnobListeningValueLabel::createEditorComponent()
{
    if (auto* slider = boundSlider.getComponent())
    {
        double const v = Widgets::toNormalizedValue<double>(*slider);
        // juce::Label fills a new editor from the label's text, so the text to edit has to be in
        // place before the editor opens.
        setText(valueToText ? valueToText(v) : juce::String::fromUTF8(mapper.getValueAsStringFor(v).getCharPointer()),
                juce::dontSendNotification);
    }
    // The label takes ownership of the returned editor.
    juce::TextEditor* editor = juce::Label::createEditorComponent();
    editor->setJustification(juce::Justification::centred);
    return editor;
}

// Replaces the base class's handling, so typing alone has no effect on the slider.
void KnobListeningValueLabel::textEditorTextChanged(juce::TextEditor&) {}

void KnobListeningValueLabel::applyTypedText(juce::String const& text)
{
    juce::Slider* slider = boundSlider.getComponent();
    // Empty text leaves the value as it was.
    if (slider == nullptr || text.isEmpty())
        return;
    // The callable's result is taken in the slider's own range, not as a share. Once it is set the
    // mapper is not consulted, even when the result is not finite and gets dropped.
    if (textToValue)
    {
        double const value = textToValue(text);
        if (std::isfinite(value))
            slider->setValue(value, juce::sendNotificationAsync);
        return;
    }
    // A decimal comma reads as a point; the mapper accepts one number over the whole text (with
    // or without the unit) in any process locale, and limits numbers beyond the range.
    juce::String const typed = text.replaceCharacter(',', '.');
    double n = Widgets::toNormalizedValue<double>(*slider);
    // Text the mapper refuses leaves the slider unchanged.
    if (!mapper.getNormalizedValueFromString(Tavrel::String(typed), n) || !std::isfinite(n))
        return;
    float const min = static_cast<float>(slider->getMinimum());
    float const max = static_cast<float>(slider->getMaximum());
    float const position = juce::jlimit(0.0f, 1.0f, static_cast<float>(n));
    // The inverse of toNormalizedValue: on a range from -10 to 10 a position of 0.75 becomes 5.
    // The callback this triggers does not touch the label, whose editor is still open; closeEditor
    // shows the new value.
    slider->setValue(static_cast<double>(min + (max - min) * position), juce::sendNotificationSync);
}

void KnobListeningValueLabel::closeEditor()
{
    // Discards the editor's text, because applyTypedText has already passed on anything to be
    // kept.
    hideEditor(true);
    if (!alwaysVisible)
        setVisible(false);
    // The field shows the slider's value again, whatever was typed.
    if (auto* slider = boundSlider.getComponent())
        showValueOf(*slider);
}

void KnobListeningValueLabel::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    // The text must be read first, since closing destroys the editor.
    applyTypedText(editor.getText());
    closeEditor();
}

void KnobListeningValueLabel::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    closeEditor();
}

void KnobListeningValueLabel::textEditorFocusLost(juce::TextEditor&)
{
    // Leaving the field drops the typed text just as Escape does; only Return applies it.
    closeEditor();
}
