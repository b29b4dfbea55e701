/*
 * Ties sliders, buttons and combo boxes to the plug-in's host parameters and passes timer ticks
 * and size changes on to overridable hooks. A listened control reports to the editor's own
 * callbacks, while a bound one carries lambdas that look up the parameter by index on each use and
 * write to it. Values travel only from control to parameter here. Give a slider its range before
 * binding it, because the double-click value is worked out once, during the bind.
 */
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Tavrel
{
namespace juce_ext
{

namespace
{
/** Titles of bound controls carry at most this many characters of the parameter's name. */
constexpr int maximumTitleLength = 72;

/** The slider's value over its range, in [0, 1]; 0 for an empty range. */
float normalisedSliderValue(juce::Slider const& slider)
{
    double const minimum = slider.getMinimum();
    double const span = slider.getMaximum() - minimum;
    // Written as a negation so that a NaN span also takes this exit, along with empty and reversed
    // ranges.
    if (!(span > 0.0))
        return 0.0f;
    // Linear in the slider's value, so a skew set on the slider plays no part: over -60 to 12, a
    // value of -24 gives 36 / 72 = 0.5.
    double const position = (slider.getValue() - minimum) / span;
    return static_cast<float>(juce::jlimit(0.0, 1.0, position));
}
} // namespace

AudioApplicationEditor::AudioApplicationEditor(AudioApplication& bridge, juce::String const& name)
    : juce::AudioProcessorEditor(bridge),
      application(bridge)
{
    setName(name);
}

AudioApplicationEditor::~AudioApplicationEditor()
{
    // The helper was built with a pointer to this component, so it goes first, while the other
    // members still exist.
    resizeHelper.reset();
    stopTimer();
}

juce::AudioProcessorParameter* AudioApplicationEditor::hostParameter(int index) const
{
    auto const& parameters = application.getParameters();
    if (index < 0 || index >= parameters.size())
        return nullptr;
    return parameters[index];
}

void AudioApplicationEditor::onSampleRateChange(float) {}
void AudioApplicationEditor::onBlockSizeChange(int) {}

//======================================================================================================
// Listened controls

void AudioApplicationEditor::addMakeVisibleAndListen(juce::Slider& slider, int zOrder)
{
    // Forwards to the virtual pointer overload, so a subclass that overrides that one also catches
    // calls made with a reference.
    addMakeVisibleAndListen(&slider, zOrder);
}

void AudioApplicationEditor::addMakeVisibleAndListen(juce::Button& button, int zOrder)
{
    addMakeVisibleAndListen(&button, zOrder);
}

void AudioApplicationEditor::addMakeVisibleAndListen(juce::ComboBox& comboBox, int zOrder)
{
    addMakeVisibleAndListen(&comboBox, zOrder);
}

void AudioApplicationEditor::addMakeVisibleAndListen(juce::Slider* slider, int zOrder)
{
    addAndMakeVisible(slider, zOrder);
    // The slider stores a plain pointer to the editor and is not owned by it. Unlike the bound
    // lambdas, nothing here guards against a slider that outlives the editor.
    slider->addListener(this);
}

void AudioApplicationEditor::addMakeVisibleAndListen(juce::Button* button, int zOrder)
{
    addAndMakeVisible(button, zOrder);
    button->addListener(this);
}

void AudioApplicationEditor::addMakeVisibleAndListen(juce::ComboBox* comboBox, int zOrder)
{
    addAndMakeVisible(comboBox, zOrder);
    comboBox->addListener(this);
}

//======================================================================================================
// Bound controls

void AudioApplicationEditor::addMakeVisibleAndBind(juce::Slider& slider, int parameterIndex, int zOrder)
{
    addMakeVisibleAndBind(&slider, parameterIndex, zOrder);
}

void AudioApplicationEditor::addMakeVisibleAndBind(juce::Button& button, int parameterIndex, int zOrder)
{
    addMakeVisibleAndBind(&button, parameterIndex, zOrder);
}

void AudioApplicationEditor::addMakeVisibleAndBind(juce::Slider* slider, int parameterIndex, int zOrder)
{
    juce::AudioProcessorParameter const* const parameter = hostParameter(parameterIndex);
    // Host defaults are already normalised to 0..1. With no such parameter, 0 makes the
    // double-click return to the slider's minimum.
    float const defaultValue = parameter != nullptr ? parameter->getDefaultValue() : 0.0f;
    addMakeVisibleAndBind(slider, parameterIndex, zOrder, defaultValue);
}

void AudioApplicationEditor::addMakeVisibleAndBind(juce::Slider& slider, int parameterIndex, int zOrder,
                                                   float defaultValue)
{
    addMakeVisibleAndBind(&slider, parameterIndex, zOrder, defaultValue);
}

void AudioApplicationEditor::addMakeVisibleAndBind(juce::Slider* slider, int parameterIndex, int zOrder,
                                                   float defaultValue)
{
    double const minimum = slider->getMinimum();
    double const span = slider->getMaximum() - minimum;
    // Turns the normalised default into slider units: over 20 to 220, a default of 0.25 gives 20 +
    // 0.25 * 200 = 70. A range changed later does not move this value.
    slider->setDoubleClickReturnValue(true, minimum + static_cast<double>(defaultValue) * span);
    addAndMakeVisible(slider, zOrder);

    // The slider may outlive the editor (or the other way round): the callbacks look the
    // parameter up through a safe pointer each time.
    juce::Component::SafePointer<AudioApplicationEditor> editor(this);
    slider->onDragStart = [editor, parameterIndex] {
        if (editor != nullptr)
            if (auto* parameter = editor->hostParameter(parameterIndex))
                parameter->beginChangeGesture();
    };
    slider->onDragEnd = [editor, parameterIndex] {
        if (editor != nullptr)
            if (auto* parameter = editor->hostParameter(parameterIndex))
                parameter->endChangeGesture();
    };
    // The raw slider pointer is sound because the slider itself owns this lambda. Code that shows
    // a parameter's value in a bound slider should set it with dontSendNotification, otherwise
    // this runs and sends the value back to the host.
    slider->onValueChange = [editor, parameterIndex, slider] {
        if (editor != nullptr)
            if (auto* parameter = editor->hostParameter(parameterIndex))
                parameter->setValueNotifyingHost(normalisedSliderValue(*slider));
    };

    if (auto const* parameter = hostParameter(parameterIndex))
        slider->setTitle(parameter->getName(maximumTitleLength));
}

void AudioApplicationEditor::addMakeVisibleAndBind(juce::Button* button, int parameterIndex, int zOrder)
{
    addAndMakeVisible(button, zOrder);
    if (auto const* parameter = hostParameter(parameterIndex))
        button->setTitle(parameter->getName(maximumTitleLength));

    juce::Component::SafePointer<AudioApplicationEditor> editor(this);
    button->onClick = [editor, parameterIndex, button] {
        if (editor == nullptr)
            return;
        if (auto* parameter = editor->hostParameter(parameterIndex))
        {
            parameter->beginChangeGesture();
            // JUCE flips a toggling button before calling onClick, so this reads the new state. A
            // button not set to toggle on click sends its unchanged state.
            parameter->setValueNotifyingHost(button->getToggleState() ? 1.0f : 0.0f);
            parameter->endChangeGesture();
        }
    };
}

void AudioApplicationEditor::sliderValueChanged(juce::Slider*) {}
void AudioApplicationEditor::buttonClicked(juce::Button*) {}
void AudioApplicationEditor::comboBoxChanged(juce::ComboBox*) {}

//======================================================================================================
// Reference size, idle tick, layout

void AudioApplicationEditor::setReferenceSize(int width, int height)
{
    if (resizeHelper != nullptr)
        return;
    // Made before setSize, which calls resized synchronously when the size changes: an onResize
    // override can then already read the reference size instead of 0.
    resizeHelper = std::make_unique<ResizeHelper>(this, width, height);
    setSize(width, height);
}

int AudioApplicationEditor::getReferenceWidth() const noexcept
{
    return resizeHelper != nullptr ? resizeHelper->getReferenceWidth() : 0;
}

int AudioApplicationEditor::getReferenceHeight() const noexcept
{
    return resizeHelper != nullptr ? resizeHelper->getReferenceHeight() : 0;
}

void AudioApplicationEditor::onIdle() {}
void AudioApplicationEditor::onIdleHighestPriority() {}
void AudioApplicationEditor::onResize() {}

void AudioApplicationEditor::timerCallback()
{
    idle(false);
}

void AudioApplicationEditor::idle(bool force)
{
    // Skipped ticks leave the counter alone, so it counts the ticks that ran, not elapsed time.
    if (!force && !isShowing())
        return;
    onIdleHighestPriority();
    ++idleTickCounter;
    // A divider of 3 would run onIdle on ticks 3, 6 and 9. The test for a positive divider comes
    // first because it also keeps the modulo from dividing by zero.
    if (idleDivider > 0 && idleTickCounter % static_cast<std::uint64_t>(idleDivider) == 0)
        onIdle();
}

void AudioApplicationEditor::resized()
{
    // May run before setReferenceSize, while both reference getters still return 0, so an override
    // must not divide by them unchecked.
    onResize();
}

} // namespace juce_ext
} // namespace Tavrel
