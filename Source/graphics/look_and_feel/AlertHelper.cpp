/*
 * Builds and opens the modal boxes and limits the size of the editor window. The four show
 * functions differ in their buttons and body and all end in openBox, which resolves the parent,
 * then either asks the test responder or builds an AlertWindow and opens it through showAlert.
 * From there the modal manager holds an AlertCompletion, which passes the result on and then frees
 * the body and the callback. The custom body keeps labels and components in two parallel lists and
 * polls with a timer until its focus component is on screen. The constrainer at the end shares no
 * state with the boxes.
 */
#include "Source/graphics/look_and_feel/AlertHelper.h"

namespace
{
// The one responder shared by all boxes, created on first use. An empty function means real
// windows are shown.
AlertHelper::Responder& testResponder()
{
    static AlertHelper::Responder responder;
    return responder;
}

// One button: the result it closes the box with and up to two keys that trigger it. A
// default-constructed KeyPress is invalid, so it stands for no shortcut.
struct ButtonSpec
{
    juce::String text;
    int result;
    juce::KeyPress shortcut1, shortcut2;
};

juce::KeyPress const returnKey(juce::KeyPress::returnKey);
juce::KeyPress const escapeKey(juce::KeyPress::escapeKey);

/** Called once by the modal manager when the box closes. The caller hears the result only while
    the parent lives; the body and the caller's callback are released in every case. */
class AlertCompletion : public juce::ModalComponentManager::Callback
{
public:
    AlertCompletion(juce::ModalComponentManager::Callback* callback, juce::Component* body, juce::Component* parent,
                    bool keepWindow, juce::AlertWindow* window)
        : callback(callback),
          body(body),
          parent(parent),
          keepWindow(keepWindow),
          window(window)
    {}

    void modalStateFinished(int result) override
    {
        // Sampled before the callback runs, because the callback may itself delete the parent. The
        // window clean-up below depends on whether the parent was there when the box closed.
        bool const parentLives = parent != nullptr;
        if (parentLives)
        {
            if (callback != nullptr)
                callback->modalStateFinished(result);
            // A kept window is only detached here and not deleted, so it then belongs to whoever
            // holds the pointer the show call returned. The parent is tested again because the
            // callback may have deleted it.
            if (keepWindow && window != nullptr && parent != nullptr)
                parent->removeChildComponent(window.getComponent());
        }
        // Released only after the callback has run, so that the callback can still read what was
        // typed into the body's fields.
        body.reset();
        callback.reset();
        // When the parent went, the modal manager stops owning the window (it saw an ancestor
        // deleted); nobody else would delete the orphan.
        if (!parentLives && !keepWindow && window != nullptr)
            delete window.getComponent();
    }

private:
    std::unique_ptr<juce::ModalComponentManager::Callback> callback;
    std::unique_ptr<juce::Component> body;
    // Safe pointers, since the parent or the window can be deleted while the box is open; they
    // then read as null instead of dangling.
    juce::Component::SafePointer<juce::Component> parent;
    bool keepWindow;
    juce::Component::SafePointer<juce::AlertWindow> window;
};

/** The parent a box is shown in: the one given, else the active editor (a caller's mistake). */
juce::Component* resolveParent(juce::Component* parent)
{
    jassert(parent != nullptr); // every box needs the editor or a component inside it
    if (parent != nullptr)
        return parent;
    return AlertHelper::findActiveEditor();
}

/** Tells the callback the failed result and releases what was handed over. */
void refuse(juce::ModalComponentManager::Callback* callback, juce::Component* body)
{
    // Taking ownership first releases both objects on every path. The body is still alive while
    // the callback hears 0, the same order as in AlertCompletion.
    std::unique_ptr<juce::ModalComponentManager::Callback> const owned(callback);
    std::unique_ptr<juce::Component> const ownedBody(body);
    if (owned != nullptr)
        owned->modalStateFinished(0);
}

juce::AlertWindow* openBox(juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message,
                           std::initializer_list<ButtonSpec> buttons, juce::Component* body, juce::Component* parent,
                           juce::ModalComponentManager::Callback* callback, juce::LookAndFeel* lookAndFeel,
                           bool keepWindow, int extraHeight)
{
    // Resolved before anything is built, so that without a parent the callback and the body are
    // released here and no window exists yet.
    parent = resolveParent(parent);
    if (parent == nullptr)
    {
        refuse(callback, body);
        return nullptr;
    }

    if (testResponder())
    {
        std::unique_ptr<juce::ModalComponentManager::Callback> const owned(callback);
        std::unique_ptr<juce::Component> const ownedBody(body);
        // The responder may delete the parent, just as a user could close the editor while a box
        // is open; the callback is then skipped, as AlertCompletion does.
        juce::Component::SafePointer<juce::Component> const liveParent(parent);
        AlertHelper::Box box;
        box.icon = icon;
        box.title = title;
        box.message = message;
        for (auto const& b : buttons)
            box.buttons.add(b.text);
        // Null for a plain box and also for a body of another component type, so a responder has
        // to check it before use.
        box.body = dynamic_cast<AlertHelper::CustomComponentsContainer*>(body);
        AlertHelper::Responder const responder = testResponder(); // the hook may replace itself
        int const result = responder(box);
        if (owned != nullptr && liveParent != nullptr)
            owned->modalStateFinished(result);
        return nullptr;
    }

    // The body and the buttons go in before showAlert, because that reads the window's size to
    // centre it. The window does not own the body; AlertCompletion frees it.
    juce::AlertWindow* const window = AlertHelper::createAndInitializeAlert(icon, title, message, parent, lookAndFeel);
    if (body != nullptr)
        window->addCustomComponent(body);
    for (auto const& b : buttons)
        window->addButton(b.text, b.result, b.shortcut1, b.shortcut2);
    AlertHelper::showAlert(window, callback, keepWindow, body, extraHeight);
    return window;
}

/** The first editor in the component or among its descendants. */
juce::AudioProcessorEditor* findEditorWithin(juce::Component& component)
{
    // Depth first, testing the component before its children, so an editor that contains another
    // editor is found before the inner one.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(&component))
        return editor;
    for (juce::Component* child : component.getChildren())
        if (auto* editor = findEditorWithin(*child))
            return editor;
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Boxes

void AlertHelper::setTestResponder(Responder responder)
{
    testResponder() = std::move(responder);
}

juce::AlertWindow* AlertHelper::showMessageBox(juce::MessageBoxIconType icon, juce::String const& title,
                                               juce::String const& message, juce::String const& buttonText,
                                               juce::Component* parent, juce::ModalComponentManager::Callback* callback,
                                               juce::LookAndFeel* lookAndFeel, bool keepWindow, int extraHeight)
{
    // Return and Escape both press the only button, so either key gives 0.
    return openBox(icon, title, message, {{buttonText, 0, escapeKey, returnKey}}, nullptr, parent, callback,
                   lookAndFeel, keepWindow, extraHeight);
}

juce::AlertWindow* AlertHelper::showOkCancelBox(juce::MessageBoxIconType icon, juce::String const& title,
                                                juce::String const& message, juce::String const& okText,
                                                juce::String const& cancelText, juce::Component* parent,
                                                juce::ModalComponentManager::Callback* callback,
                                                juce::LookAndFeel* lookAndFeel, bool keepWindow, int extraHeight)
{
    return openBox(icon, title, message, {{okText, 1, returnKey, {}}, {cancelText, 0, escapeKey, {}}}, nullptr, parent,
                   callback, lookAndFeel, keepWindow, extraHeight);
}

juce::AlertWindow* AlertHelper::showYesNoCancelBox(juce::MessageBoxIconType icon, juce::String const& title,
                                                   juce::String const& message, juce::String const& yesText,
                                                   juce::String const& noText, juce::String const& cancelText,
                                                   juce::Component* parent,
                                                   juce::ModalComponentManager::Callback* callback,
                                                   juce::LookAndFeel* lookAndFeel, bool keepWindow, int extraHeight)
{
    // Return means Yes (1) and Escape means Cancel (0). No (2) has no shortcut and has to be
    // clicked.
    return openBox(icon, title, message,
                   {{yesText, 1, returnKey, {}}, {noText, 2, {}, {}}, {cancelText, 0, escapeKey, {}}}, nullptr, parent,
                   callback, lookAndFeel, keepWindow, extraHeight);
}

juce::AlertWindow* AlertHelper::showOkCancelBoxWithCustomComponent(
    juce::MessageBoxIconType icon, juce::String const& title, juce::String const& message, juce::String const& okText,
    juce::String const& cancelText, juce::Component* body, juce::Component* parent,
    juce::ModalComponentManager::Callback* callback, juce::LookAndFeel* lookAndFeel, bool keepWindow, int extraHeight)
{
    return openBox(icon, title, message, {{okText, 1, returnKey, {}}, {cancelText, 0, escapeKey, {}}}, body, parent,
                   callback, lookAndFeel, keepWindow, extraHeight);
}

juce::AlertWindow* AlertHelper::createAndInitializeAlert(juce::MessageBoxIconType icon, juce::String const& title,
                                                         juce::String const& message, juce::Component* parent,
                                                         juce::LookAndFeel* lookAndFeel)
{
    parent = resolveParent(parent);
    if (parent == nullptr)
        return nullptr;
    // The window is tied to the top-level component but becomes a child of the parent itself, so
    // its position is relative to the parent. It stays invisible until enterModalState shows it.
    auto* window = new juce::AlertWindow(title, message, icon, parent->getTopLevelComponent());
    parent->addChildComponent(window);
    // The window does not own the look and feel, so one passed in has to outlive the box. Without
    // one, the box takes the parent's.
    window->setLookAndFeel(lookAndFeel != nullptr ? lookAndFeel : &parent->getLookAndFeel());
    window->setDropShadowEnabled(true);
    window->setAlwaysOnTop(true);
    window->setOpaque(false);
    return window;
}

void AlertHelper::showAlert(juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback, bool keepWindow,
                            juce::Component* body, int extraHeight)
{
    if (window == nullptr)
    {
        refuse(callback, body);
        return;
    }
    // Read from the window, so the window must still be attached to its parent. With none,
    // AlertCompletion would treat the parent as gone and never call the callback.
    juce::Component* const parent = window->getParentComponent();
    // The extra height is added before centring, so that the enlarged box is centred: a 200-unit
    // box with 40 extra is placed as 240.
    window->setSize(window->getWidth(), window->getHeight() + extraHeight);
    window->centreAroundComponent(parent, window->getWidth(), window->getHeight());
    // The modal manager owns the AlertCompletion. The last argument makes it delete the window on
    // closing unless the window is to be kept.
    window->enterModalState(true, new AlertCompletion(callback, body, parent, keepWindow, window), !keepWindow);
}

juce::AudioProcessorEditor* AlertHelper::getTopLevelAudioProcessorEditor(juce::Component* component)
{
    if (component == nullptr)
        return nullptr;
    juce::AudioProcessorEditor* outermost = nullptr;
    // Walks right up to the root and overwrites the hit each time, so the last editor found is the
    // outermost. The component itself counts only when no ancestor is an editor.
    for (juce::Component* c = component->getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(c))
            outermost = editor;
    if (outermost != nullptr)
        return outermost;
    return dynamic_cast<juce::AudioProcessorEditor*>(component);
}

juce::AudioProcessorEditor* AlertHelper::findActiveEditor()
{
    auto& desktop = juce::Desktop::getInstance();
    juce::AudioProcessorEditor* first = nullptr;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        juce::Component* const top = desktop.getComponent(i);
        if (top == nullptr || !top->isShowing())
            continue;
        juce::AudioProcessorEditor* const editor = findEditorWithin(*top);
        if (editor == nullptr)
            continue;
        // The window with keyboard focus wins at once, even when another editor was met earlier in
        // the loop.
        if (auto* peer = top->getPeer(); peer != nullptr && peer->isFocused())
            return editor;
        // Remembered for the case that no window with an editor has the focus, for example while
        // another application is in front.
        if (first == nullptr)
            first = editor;
    }
    return first;
}

// ---------------------------------------------------------------------------------------------
// Custom body

AlertHelper::CustomComponentsContainer::CustomComponentsContainer() = default;

AlertHelper::CustomComponentsContainer::~CustomComponentsContainer()
{
    // Stops the polling first, then deletes the labels and components from the back of each list,
    // while the container can still drop them as children.
    focusWait.stopTimer();
    while (!labels.empty())
        labels.pop_back();
    while (!components.empty())
        components.pop_back();
}

void AlertHelper::CustomComponentsContainer::addCustomComponent(juce::Component* component, juce::String const& caption,
                                                                bool focus)
{
    if (component == nullptr)
        return;
    // labels[i] is the caption of components[i]. Both lists grow before growToFit, which can
    // trigger layOut, and layOut reads a label for every component. The component needs its size
    // by now, since both functions use its height.
    components.emplace_back(component);
    labels.push_back(std::make_unique<juce::Label>(juce::String(), caption));
    addAndMakeVisible(component);
    addAndMakeVisible(labels.back().get());
    growToFit();
    // Needed as well as growToFit, which lays out only when the container's size changes.
    layOut();
    if (focus)
        focusComponent = component;

    if (auto* field = dynamic_cast<juce::TextEditor*>(component))
    {
        // The box is looked up when the key is pressed, because the container is usually not
        // inside a window yet at this point. These handlers replace any the field already had.
        juce::Component::SafePointer<juce::TextEditor> safe(field);
        auto closeWith = [safe](int result) {
            if (safe == nullptr)
                return;
            if (auto* window = safe->findParentComponentOfClass<juce::AlertWindow>())
                window->exitModalState(result);
        };
        field->onReturnKey = [closeWith] { closeWith(1); };
        field->onEscapeKey = [closeWith] { closeWith(0); };
    }
}

juce::Label* AlertHelper::CustomComponentsContainer::getAssociatedLabel(juce::Component const* component) const
{
    // Relies on both lists having the same order. A null or foreign component matches nothing.
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i].get() == component)
            return labels[i].get();
    return nullptr;
}

juce::Component* AlertHelper::CustomComponentsContainer::getCustomComponent(int index) const
{
    return juce::isPositiveAndBelow(index, static_cast<int>(components.size()))
               ? components[static_cast<size_t>(index)].get()
               : nullptr;
}

void AlertHelper::CustomComponentsContainer::resized()
{
    layOut();
}

void AlertHelper::CustomComponentsContainer::parentSizeChanged()
{
    growToFit();
    layOut();
}

void AlertHelper::CustomComponentsContainer::parentHierarchyChanged()
{
    growToFit();
    layOut();
}

void AlertHelper::CustomComponentsContainer::visibilityChanged()
{
    // The only place that starts the focus hand-over. A component added with focus while the
    // container is already visible therefore waits until it is next made visible.
    if (isVisible())
        handOverFocus();
}

void AlertHelper::CustomComponentsContainer::growToFit()
{
    // Reserves 48 units plus each component's height and its 24-unit label. Two components 24 high
    // need 48 + 48 + 48 = 144.
    int needed = 48;
    for (auto const& c : components)
        needed += c->getHeight() + 24;
    int width = getWidth();
    // Takes at least 80 % of the parent's width: a parent 400 wide gives 320. Neither dimension
    // ever shrinks, so repeated calls with the same parent settle and cause no further resize.
    if (auto* parent = getParentComponent())
        width = juce::jmax(width, static_cast<int>(0.8 * parent->getWidth()));
    int const height = juce::jmax(getHeight(), needed);
    if (width != getWidth() || height != getHeight())
        setSize(width, height); // lays out through resized
}

void AlertHelper::CustomComponentsContainer::layOut()
{
    int const centreX = getWidth() / 2;
    // p is the lower edge of what has been placed so far. With two components 24 high, the first
    // label spans 8 to 32 and its component 32 to 56; after a gap of 8, the second pair spans 64
    // to 88 and 88 to 112.
    int p = 8;
    for (size_t i = 0; i < components.size(); ++i)
    {
        juce::Component& component = *components[i];
        juce::Label& label = *labels[i];
        label.setSize(component.getWidth(), 24);
        if (i > 0)
            p += 8;
        int const labelCentre = p + label.getHeight() / 2;
        label.setCentrePosition(centreX, labelCentre);
        p = labelCentre + label.getHeight() / 2;
        int const componentCentre = p + component.getHeight() / 2;
        component.setCentrePosition(centreX, componentCentre);
        p = componentCentre + component.getHeight() / 2;
    }
}

void AlertHelper::CustomComponentsContainer::handOverFocus()
{
    if (focusComponent == nullptr)
        return;
    // focusComponent is a raw pointer, so it is only compared by address with the owned components
    // before it is used.
    bool const ours =
        std::any_of(components.begin(), components.end(), [this](auto const& c) { return c.get() == focusComponent; });
    if (!ours)
        return;
    // The container becomes visible when it is added to the window, before the window itself is
    // shown. Focus cannot be grabbed yet, so the timer waits for that moment.
    focusWait.target = focusComponent;
    focusWait.startTimer(50);
}

void AlertHelper::CustomComponentsContainer::FocusWait::timerCallback()
{
    if (target == nullptr)
    {
        stopTimer();
        return;
    }
    // Keeps the timer running: the box is still hidden, and the next tick tries again.
    if (!target->isShowing())
        return;
    stopTimer();
    target->grabKeyboardFocus();
    // Selects the proposed text, so that typing replaces it.
    if (auto* field = dynamic_cast<juce::TextEditor*>(target.getComponent()))
        field->selectAll();
}

// ---------------------------------------------------------------------------------------------
// Window constrainer

ScreenAwareComponentBoundsConstrainer::ScreenAwareComponentBoundsConstrainer(float maximumScreenFraction)
    : ScreenAwareComponentBoundsConstrainer(maximumScreenFraction,
                                            &ScreenAwareComponentBoundsConstrainer::desktopDisplayArea)
{}

ScreenAwareComponentBoundsConstrainer::ScreenAwareComponentBoundsConstrainer(float fraction, DisplayArea area)
    : maximumScreenFraction(fraction),
      displayArea(std::move(area))
{}

std::optional<juce::Rectangle<int>>
ScreenAwareComponentBoundsConstrainer::desktopDisplayArea(juce::Rectangle<int> const& rectangle)
{
    // Asks in logical coordinates (false). The user area leaves out space the system reserves,
    // such as a task bar.
    if (auto const* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(rectangle, false))
        return display->userArea;
    return std::nullopt;
}

void ScreenAwareComponentBoundsConstrainer::checkBounds(juce::Rectangle<int>& bounds,
                                                        juce::Rectangle<int> const& previousBounds,
                                                        juce::Rectangle<int> const& limits, bool isStretchingTop,
                                                        bool isStretchingLeft, bool isStretchingBottom,
                                                        bool isStretchingRight)
{
    // The configured limits, kept so that they can be restored after the base class has run.
    int const maxW = getMaximumWidth(), maxH = getMaximumHeight();
    // A proposed rectangle without width or height cannot tell which display it is on, so the
    // previous bounds are used instead.
    juce::Rectangle<int> const screenProbe =
        (bounds.getWidth() < 1 || bounds.getHeight() < 1) ? previousBounds : bounds;
    if (displayArea)
        if (auto const area = displayArea(screenProbe))
        {
            // The display can only tighten the configured limit. With a fraction of 0.5 and an
            // area 1920 wide the cap is 960, but a configured maximum of 800 stays 800. Without a
            // known display, the configured limits apply alone.
            setMaximumWidth(
                juce::jmin(maxW, static_cast<int>(static_cast<float>(area->getWidth()) * maximumScreenFraction)));
            setMaximumHeight(
                juce::jmin(maxH, static_cast<int>(static_cast<float>(area->getHeight()) * maximumScreenFraction)));
        }
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
    // Without this, the lowered limits would be read as the configured ones on the next call, and
    // the window could not grow again after moving to a larger display.
    setMaximumWidth(maxW);
    setMaximumHeight(maxH);
}
