#pragma once

// The slider behind every knob and fader of the editor, and the small read-out that shows its
// value while it is dragged and takes typed values.

#include "tavrel_components/parameters/ParameterTextMapper.h"
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Widgets
{
/** The slider's value as a share of its range, limited to [0, 1] (skew and interval ignored);
    0 for a range of no width. */
template <typename T>
T toNormalizedValue(juce::Slider const& slider)
{
    T const min = static_cast<T>(slider.getMinimum());
    T const max = static_cast<T>(slider.getMaximum());
    if (!(max > min))
        return T(0);
    return juce::jlimit(T(0), T(1), (static_cast<T>(slider.getValue()) - min) / (max - min));
}
} // namespace Widgets

class KnobListeningValueLabel;

/** A 0..1 slider with the configuration menu and MIDI learn, relative drags, a reset to 0.5 on a
    double click or an alt click, a finer wheel with ctrl, and an optional value read-out that a
    right click with ctrl opens for typing. */
class SliderMidiAware : public juce::Slider, public MidiConfigurableControl
{
public:
    static int defaultMouseDragSensitivity;                           // pixels for the whole range
    static float defaultMouseWheelSensitivity;                        // 1.0
    static float defaultSensitiveMouseWheelSensitivity;               // 0.1
    static juce::ModifierKeys defaultValueEditorMenuModifierKeys;     // right button with ctrl
    static juce::ModifierKeys defaultSensitiveMouseWheelModifierKeys; // ctrl

    SliderMidiAware(juce::Slider::SliderStyle style, juce::String const& name);

    /** Binds the label to this slider, keeping the label's mapper and callables. */
    void attachValueLabel(KnobListeningValueLabel* label);
    /** Binds the label and gives it a copy of the mapper (its valueToText is cleared). */
    void attachValueLabel(KnobListeningValueLabel* label, Tavrel::ParameterTextToValueMapper<double> const& mapper);

    KnobListeningValueLabel* getValueLabel() const;

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseDoubleClick(juce::MouseEvent const& e) override;
    void mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;

private:
    // Not owned; a label destroyed first is forgotten.
    juce::Component::SafePointer<KnobListeningValueLabel> valueLabel;
    float mouseWheelSensitivity;
    float sensitiveMouseWheelSensitivity;
};

/** The value read-out of one slider: hidden until the slider is dragged or the value editor is
    opened, it shows the value through its mapper (or valueToText) and turns typed text back into
    a slider value through its mapper (or textToValue). */
class KnobListeningValueLabel : public juce::Label, public juce::Slider::Listener
{
public:
    using Mapper = Tavrel::ParameterTextToValueMapper<double>;

    /** Replaces the mapper for every text shown; takes the normalised value. */
    std::function<juce::String(double)> valueToText;
    /** Replaces the mapper for typed text; returns a value in the slider's own range. */
    std::function<double(juce::String const&)> textToValue;
    /** Keeps the label shown when drags and edits end. */
    bool alwaysVisible = false;

    explicit KnobListeningValueLabel(juce::Slider* slider);
    ~KnobListeningValueLabel() override;

    /** Re-reads the bound slider's value into the text, unless the label is being edited. */
    void synchronizeValue();

    /** Follows this slider only from now on (null: follows none). */
    void bindToSlider(juce::Slider* slider);
    juce::Slider* getBoundSlider() const { return boundSlider.getComponent(); }

    Mapper const& getMapper() const { return mapper; }
    void setMapper(Mapper const& m) { mapper = m; }

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;

protected:
    juce::TextEditor* createEditorComponent() override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;

private:
    void showValueOf(juce::Slider const& slider);
    void applyTypedText(juce::String const& text);
    void closeEditor();

    juce::Component::SafePointer<juce::Slider> boundSlider;
    Mapper mapper;
};
