#pragma once

#include "tavrel_audio/juce_ext/AudioApplication.h"
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace Tavrel
{
namespace juce_ext
{

/** Base of the plug-in's editor window and of every view, page and pop-up drawn inside it.

    Controls are bound to host parameters of the bridge: a bound slider or button sets its
    parameter inside a change gesture; reading values back into the controls is the subclasses'
    work, in their idle hooks. The idle tick (the timer, or the parent view calling idle) runs
    onIdleHighestPriority and onIdle while the component is showing. The layout is authored at a
    reference size, kept by a resize helper made on the first setReferenceSize.

    The owner starts the timer: the application starts the window's at 30 Hz when the host
    opens the editor; views inside the window are ticked by their parents. Message thread only. */
class AudioApplicationEditor : public juce::AudioProcessorEditor,
                               public juce::Slider::Listener,
                               public juce::Button::Listener,
                               public juce::ComboBox::Listener,
                               public juce::Timer
{
public:
    /** The window editor's resize helper. */
    class ResizeHelper : public ComponentResizeHelper
    {
    public:
        using ComponentResizeHelper::ComponentResizeHelper;
    };

    /** The component is named `name`. */
    AudioApplicationEditor(AudioApplication& application, juce::String const& name);
    /** Deletes the resize helper and stops the timer. */
    ~AudioApplicationEditor() override;

    AudioApplication& getAudioApplication() const noexcept { return application; }

    virtual void onSampleRateChange(float sampleRate);
    virtual void onBlockSizeChange(int blockSize);

    /** Adds the control as a visible child at the z-order and listens to it: its changes reach
        sliderValueChanged, buttonClicked or comboBoxChanged. */
    virtual void addMakeVisibleAndListen(juce::Slider& slider, int zOrder);
    virtual void addMakeVisibleAndListen(juce::Button& button, int zOrder);
    virtual void addMakeVisibleAndListen(juce::ComboBox& comboBox, int zOrder);
    virtual void addMakeVisibleAndListen(juce::Slider* slider, int zOrder);
    virtual void addMakeVisibleAndListen(juce::Button* button, int zOrder);
    virtual void addMakeVisibleAndListen(juce::ComboBox* comboBox, int zOrder);

    /** Adds the control as a visible child and binds it to host parameter `parameterIndex`
        (its callbacks are replaced; the editor does not listen to it). A slider resets on a
        double-click or Alt-click to its default, the host parameter's own unless given (as a
        position over the slider's range, 0..1); it sets the parameter to its normalised value
        and brackets a drag in one change gesture. A button sets 1 when toggled on, 0 when off,
        each click in its own gesture. The control's title becomes the parameter's name (at most
        72 characters). An index that names no host parameter makes the callbacks do nothing. */
    virtual void addMakeVisibleAndBind(juce::Slider& slider, int parameterIndex, int zOrder);
    virtual void addMakeVisibleAndBind(juce::Button& button, int parameterIndex, int zOrder);
    virtual void addMakeVisibleAndBind(juce::Slider* slider, int parameterIndex, int zOrder);
    virtual void addMakeVisibleAndBind(juce::Button* button, int parameterIndex, int zOrder);
    virtual void addMakeVisibleAndBind(juce::Slider& slider, int parameterIndex, int zOrder, float defaultValue);
    virtual void addMakeVisibleAndBind(juce::Slider* slider, int parameterIndex, int zOrder, float defaultValue);

    // Listener callbacks: nothing here.
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;

    /** Only the first call acts: it makes the resize helper with that reference size and sizes
        the component to it. */
    virtual void setReferenceSize(int width, int height);

    /** Runs every tick, before onIdle. Nothing here. */
    virtual void onIdle();
    virtual void onIdleHighestPriority();
    virtual void onResize();

    /** idle(false). */
    void timerCallback() override;

    /** Unless forced, nothing while the component is not showing; otherwise
        onIdleHighestPriority, then onIdle when the tick counter reaches a multiple of the
        divider (every tick). */
    void idle(bool force);

    ResizeHelper* getResizeHelper() const noexcept { return resizeHelper.get(); }
    /** 0 without a resize helper. */
    int getReferenceWidth() const noexcept;
    int getReferenceHeight() const noexcept;
    std::uint64_t getIdleTickCount() const noexcept { return idleTickCounter; }

    /** onResize(). */
    void resized() override;

private:
    /** The host parameter at `index`, or null. */
    juce::AudioProcessorParameter* hostParameter(int index) const;

    AudioApplication& application;
    std::unique_ptr<ResizeHelper> resizeHelper;
    std::int32_t idleDivider = 1;
    std::uint64_t idleTickCounter = 0;

    JUCE_DECLARE_NON_COPYABLE(AudioApplicationEditor)
};

} // namespace juce_ext
} // namespace Tavrel
