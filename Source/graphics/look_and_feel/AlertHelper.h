#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** Every modal alert box of the editor: a `juce::AlertWindow` made a child of a parent component
    (the active editor or a component inside it), drawn over everything else inside the editor's
    window. All boxes are asynchronous: the show call returns at once and the caller's callback
    (owned by the box from then on, may be null) learns the result: 1 for OK or Yes, 0 for Cancel
    or a single button, 2 for No.

    A null parent is a programming error (asserted); the box then falls back to the active editor
    (the frontmost editor on the desktop), and without one it shows nothing: the callback is told 0
    at once and the show call returns null. */
class AlertHelper
{
public:
    /** The body of a custom box: components stacked under caption labels. */
    class CustomComponentsContainer : public juce::Component
    {
    public:
        CustomComponentsContainer();
        ~CustomComponentsContainer() override;

        /** Adds the component (owned from now on) under a caption; when focus is true the component
            gets keyboard focus when the box shows (a later true replaces the choice). Return and
            Escape in a text field close the box with 1 and 0. */
        void addCustomComponent(juce::Component* component, juce::String const& caption, bool focus);
        /** The caption made for the component, or null when it is not one of this container's. */
        juce::Label* getAssociatedLabel(juce::Component const* component) const;

        int getNumCustomComponents() const noexcept { return static_cast<int>(components.size()); }
        juce::Component* getCustomComponent(int index) const;
        juce::Component* getFocusComponent() const noexcept { return focusComponent; }

        void resized() override;
        void parentSizeChanged() override;
        void parentHierarchyChanged() override;
        void visibilityChanged() override;

    private:
        void growToFit();
        void layOut();
        void handOverFocus();

        std::vector<std::unique_ptr<juce::Component>> components;
        std::vector<std::unique_ptr<juce::Label>> labels;
        juce::Component* focusComponent = nullptr;
        /** Checks every 50 ms whether the focus component shows, then focuses it. */
        struct FocusWait : juce::Timer
        {
            juce::Component::SafePointer<juce::Component> target;
            void timerCallback() override;
        };
        FocusWait focusWait;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomComponentsContainer)
    };

    /** What a box showed, as the test hook sees it. */
    struct Box
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::String title, message;
        juce::StringArray buttons;
        /** The custom body, while the hook runs (its fields can be typed into); null otherwise. */
        CustomComponentsContainer* body = nullptr;
    };
    /** Answers a box with the result the user would have chosen. */
    using Responder = std::function<int(Box&)>;

    /** While set, no window is made: each box is recorded and answered by the responder at once
        (the caller's callback runs, when the parent exists, before the show call returns, which
        then returns null). Headless tests of the callers' flows use it; an empty function restores
        the real boxes. */
    static void setTestResponder(Responder responder);

    static juce::AlertWindow* showMessageBox(juce::MessageBoxIconType icon, juce::String const& title,
                                             juce::String const& message, juce::String const& buttonText,
                                             juce::Component* parent,
                                             juce::ModalComponentManager::Callback* callback = nullptr,
                                             juce::LookAndFeel* lookAndFeel = nullptr, bool keepWindow = false,
                                             int extraHeight = 0);
    static juce::AlertWindow* showOkCancelBox(juce::MessageBoxIconType icon, juce::String const& title,
                                              juce::String const& message, juce::String const& okText,
                                              juce::String const& cancelText, juce::Component* parent,
                                              juce::ModalComponentManager::Callback* callback = nullptr,
                                              juce::LookAndFeel* lookAndFeel = nullptr, bool keepWindow = false,
                                              int extraHeight = 0);
    static juce::AlertWindow*
    showYesNoCancelBox(juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                       juce::String const& yesText, juce::String const& noText, juce::String const& cancelText,
                       juce::Component* parent, juce::ModalComponentManager::Callback* callback = nullptr,
                       juce::LookAndFeel* lookAndFeel = nullptr, bool keepWindow = false, int extraHeight = 0);
    /** The body (owned from now on) sits above the buttons. */
    static juce::AlertWindow* showOkCancelBoxWithCustomComponent(
        juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
        juce::String const& okText, juce::String const& cancelText, juce::Component* body, juce::Component* parent,
        juce::ModalComponentManager::Callback* callback = nullptr, juce::LookAndFeel* lookAndFeel = nullptr,
        bool keepWindow = false, int extraHeight = 0);

    /** A window, a hidden child of the parent, without buttons and not shown; null without parent. */
    static juce::AlertWindow* createAndInitializeAlert(juce::MessageBoxIconType icon, juce::String const& title,
                                                       juce::String const& message, juce::Component* parent,
                                                       juce::LookAndFeel* lookAndFeel);
    /** Sizes, centres and opens a built window modally; the callback and body are owned from now on. */
    static void showAlert(juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback, bool keepWindow,
                          juce::Component* body, int extraHeight);

    /** The outermost editor among the component's ancestors; else the component when it is an
        editor; else null. */
    static juce::AudioProcessorEditor* getTopLevelAudioProcessorEditor(juce::Component* component);
    /** The frontmost editor on the desktop, or null. */
    static juce::AudioProcessorEditor* findActiveEditor();
};

/** The resize constrainer of the editor window: keeps the window within a fraction of the usable
    area of the display it is on. */
class ScreenAwareComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    /** The usable area of the display that holds a rectangle (logical coordinates), if any. */
    using DisplayArea = std::function<std::optional<juce::Rectangle<int>>(juce::Rectangle<int> const&)>;

    explicit ScreenAwareComponentBoundsConstrainer(float maximumScreenFraction);
    /** With another source of display areas than the desktop's displays (tests). */
    ScreenAwareComponentBoundsConstrainer(float maximumScreenFraction, DisplayArea displayArea);

    /** The desktop's answer: the user area of the display holding the rectangle. */
    static std::optional<juce::Rectangle<int>> desktopDisplayArea(juce::Rectangle<int> const& rectangle);

    void checkBounds(juce::Rectangle<int>& bounds, juce::Rectangle<int> const& previousBounds,
                     juce::Rectangle<int> const& limits, bool isStretchingTop, bool isStretchingLeft,
                     bool isStretchingBottom, bool isStretchingRight) override;

private:
    float maximumScreenFraction;
    DisplayArea displayArea;
};
