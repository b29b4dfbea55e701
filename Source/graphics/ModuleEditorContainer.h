#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SarvikController;

/** What the pages that embed module panels share (the amplifier page, the board and the rack):
    the module controller at hand, and the two notifications that tell such a page to rebuild
    itself. It registers itself nowhere; each page listens where it needs to. It is always the
    second base of a page whose first base is the application editor. */
class ModuleEditorContainer : public juce::ChangeListener, public juce::ComponentListener
{
public:
    explicit ModuleEditorContainer(SarvikController& c) : controller(c) {}
    ~ModuleEditorContainer() override = default;

    void changeListenerCallback(juce::ChangeBroadcaster*) override {}
    /** Re-embeds the panels of the page's slots. Nothing here. */
    virtual void refreshAllViews() {}

    SarvikController& getController() const noexcept { return controller; }

private:
    SarvikController& controller;

    JUCE_DECLARE_NON_COPYABLE(ModuleEditorContainer)
};
