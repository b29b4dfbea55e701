#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"

class SarvikAudioApplication;

/** The base of the editor's modal pop-up panels: a rounded panel that lives as a hidden child of
    the editor window (or of a view inside it) for the window's whole life and opens and closes
    only by becoming visible or hidden.

    Made visible where it shows, it becomes the modal component with the keyboard focus and lays
    a half-transparent black veil behind itself over the whole plug-in window (the outermost
    editor among its ancestors), then tells the concrete pop-up through onVisibilityChanged().
    Hidden, it tells the concrete pop-up first, then takes the veil away and leaves the modal
    state. The veil follows the window's size while the pop-up shows.

    A pop-up starts no timer: its owner calls idle(false) from its own tick. Concrete pop-ups
    bring their close button (setUpCloseButton gives it the common behaviour), lay out their
    children in onResize() in their own reference units and may broadcast messages to listeners
    attached to them. Message thread only. */
class BasePopupComponent : public Tavrel::juce_ext::AudioApplicationEditor, public Tavrel::MessageBroadcaster
{
public:
    /** `name` names the component. Built hidden. */
    BasePopupComponent(SarvikAudioApplication& application, juce::String const& name);
    /** Takes the veil away if it is still laid. */
    ~BasePopupComponent() override;

    SarvikAudioApplication& getApplication() const noexcept { return application; }

    /** The veil; it has a parent only while the pop-up shows inside an editor. */
    BackgroundDimmer& getBackgroundDimmer() noexcept { return dimmer; }

    /** The close button's behaviour common to the pop-ups: the accessible title "Close window",
        the Escape key as its shortcut, and a click that hides this pop-up. The owner adds it. */
    void setUpCloseButton(juce::Button& button);

    /** The rounded panel in the theme's pop-up colour. */
    void paint(juce::Graphics& g) override;
    /** Enters or leaves the modal state and lays or takes away the veil (see the class). */
    void visibilityChanged() override;
    /** Escape hides the pop-up wherever the focus is inside it. */
    bool keyPressed(juce::KeyPress const& key) override;

    /** Called once the pop-up has been shown or hidden (isVisible() tells which); nothing here. */
    virtual void onVisibilityChanged();

private:
    /** Keeps the veil over the window while the window is resized. */
    struct WindowWatcher : juce::ComponentListener
    {
        explicit WindowWatcher(BasePopupComponent& popup) : owner(popup) {}
        void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                owner.coverWindow();
        }
        void componentBeingDeleted(juce::Component&) override { owner.watchWindow(nullptr); }
        BasePopupComponent& owner;
    };

    /** The outermost juce::AudioProcessorEditor among the ancestors, or null. */
    juce::Component* findWindow() const;
    void watchWindow(juce::Component* window);
    /** Gives the veil the window's bounds, in the veil's parent's coordinates. */
    void coverWindow();
    void takeVeilAway();

    SarvikAudioApplication& application;
    BackgroundDimmer dimmer;
    WindowWatcher watcher{*this};
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BasePopupComponent)
};
