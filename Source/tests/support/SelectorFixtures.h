#pragma once

// Fixtures of the selector pop-ups' tests: a count of change messages, the model in a slot, and
// the real editor window with a selector over its top, shown as its owners show it.

#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>

namespace SarvikTestSupport
{
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** The model in a slot's instance, by name; "-" for an empty slot. */
inline juce::String modelIn(SarvikAudioApplication& app, int slot)
{
    auto* const instance = app.controller.getInstance(slot);
    return instance == nullptr ? juce::String("-")
                               : Sarvik::Model::getName(Sarvik::Model::fromId(instance->getModel()));
}

/** The real editor window with a selector (made from the application and `args`) over its top,
    as wide as the window and 820/1600 of that high, its change messages counted. */
template <class Selector>
struct SelectorOverWindow : EditorRig
{
    template <class... Args>
    explicit SelectorOverWindow(Args&&... args)
    {
        SarvikAudioApplicationEditor& window = open();
        window.idle(true);
        selector = std::make_unique<Selector>(*app, std::forward<Args>(args)...);
        window.addChildComponent(*selector);
        selector->setBounds(0, 0, window.getWidth(), window.getWidth() * 820 / 1600);
        selector->addChangeListener(&changes);
    }
    ~SelectorOverWindow()
    {
        selector->removeChangeListener(&changes);
        if (editor != nullptr)
            editor->removeChildComponent(selector.get());
        selector.reset();
    }

    Selector& s() { return *selector; }
    juce::ComponentPeer& peer() { return *editor->getPeer(); }
    /** In front, visible and modal, as the owners show it. */
    void show()
    {
        selector->toFront(false);
        selector->setVisible(true);
        selector->enterModalState(true, nullptr, false);
        pumpFor(20);
    }
    void key(juce::KeyPress const& k) { peer().handleKeyPress(k); }
    /** Types the text into the search field, key by key, and waits for `list` to take it. */
    template <class List>
    void typeInto(List& list, juce::String const& text)
    {
        selector->getSearchField().grabKeyboardFocus();
        for (auto c : text)
            key(juce::KeyPress(static_cast<int>(c), {}, c));
        EXPECT_TRUE(pumpUntil([&] { return list.getTextFilter() == selector->getSearchField().getText().trim(); }));
    }

    std::unique_ptr<Selector> selector;
    ChangeCounter changes;
};
} // namespace SarvikTestSupport
