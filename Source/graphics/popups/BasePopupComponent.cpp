#include "Source/graphics/popups/BasePopupComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

BasePopupComponent::BasePopupComponent(SarvikAudioApplication& app, juce::String const& name)
    : AudioApplicationEditor(app, name),
      application(app)
{
    setVisible(false);
    // The pop-up itself takes the focus when it opens, so Escape reaches it (a text field inside
    // would otherwise take the focus and keep the key).
    setWantsKeyboardFocus(true);
}

BasePopupComponent::~BasePopupComponent()
{
    watchWindow(nullptr);
    takeVeilAway();
}

void BasePopupComponent::setUpCloseButton(juce::Button& button)
{
    button.setTitle("Close window");
    button.addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
    button.onClick = [this] { setVisible(false); };
}

void BasePopupComponent::paint(juce::Graphics& g)
{
    g.setColour(SarvikLookAndFeelImpl::getThemeBackgroundColourPopups());
    g.fillRoundedRectangle(getLocalBounds().toFloat(), SarvikLookAndFeelImpl::getDefaultCornerSize());
}

bool BasePopupComponent::keyPressed(juce::KeyPress const& key)
{
    if (key != juce::KeyPress(juce::KeyPress::escapeKey) || !isVisible())
        return false;
    setVisible(false);
    return true;
}

void BasePopupComponent::onVisibilityChanged() {}

void BasePopupComponent::visibilityChanged()
{
    if (isShowing())
    {
        if (!isCurrentlyModal(false))
            enterModalState(true, nullptr, false);
        juce::Component* const outermost = findWindow();
        if (outermost == nullptr)
            return;
        juce::Component* const parent = getParentComponent();
        parent->addAndMakeVisible(dimmer);
        watchWindow(outermost);
        coverWindow();
        dimmer.toBehind(this);
        onVisibilityChanged();
    }
    else
    {
        onVisibilityChanged();
        watchWindow(nullptr);
        takeVeilAway();
        if (isCurrentlyModal(false))
            exitModalState(0);
    }
}

juce::Component* BasePopupComponent::findWindow() const
{
    juce::Component* found = nullptr;
    for (juce::Component* c = getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::AudioProcessorEditor*>(c) != nullptr)
            found = c;
    return found;
}

void BasePopupComponent::watchWindow(juce::Component* newWindow)
{
    if (window.getComponent() == newWindow)
        return;
    if (auto* old = window.getComponent())
        old->removeComponentListener(&watcher);
    window = newWindow;
    if (newWindow != nullptr)
        newWindow->addComponentListener(&watcher);
}

void BasePopupComponent::coverWindow()
{
    juce::Component* const outermost = window.getComponent();
    juce::Component* const parent = dimmer.getParentComponent();
    if (outermost == nullptr || parent == nullptr)
        return;
    // The window's own area, wherever the pop-up's parent sits inside it: over the window itself
    // or a view that covers it from its origin, the veil is the window's size centred on the
    // window's middle.
    dimmer.setBounds(parent == outermost ? outermost->getLocalBounds()
                                         : parent->getLocalArea(outermost, outermost->getLocalBounds()));
}

void BasePopupComponent::takeVeilAway()
{
    if (auto* parent = dimmer.getParentComponent())
        parent->removeChildComponent(&dimmer);
}
