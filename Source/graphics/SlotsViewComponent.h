#pragma once

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/SlotContentComponent.h"
#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/graphics/popups/PedalboardProgramSelectorComponent.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A board or rack page: the slot content in a viewport that scrolls along one axis (the board's
    horizontally, the rack's vertically), with buttons that scroll it step by step while held, and
    the operations on the whole board or rack: Load (the program selector of the slot type) and
    Save (under a typed name, asking before overwriting).

    With fixed positions (as the window's pages have them) the Load and Save buttons and the
    content's swap and remove buttons are hidden. Message thread only. */
class SlotsViewComponent : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    /** The texts that differ between the board and the rack. */
    struct Texts
    {
        char const* load;
        char const* save;
        char const* saveTitle;
        char const* nameCaption;
        char const* proposedName;
        char const* emptyName;
        char const* existsTitle;
        char const* existsStart;
    };
    static Texts const pedalboardTexts;
    static Texts const rackTexts;

    /** The program selector's layout: 4 columns, 1600, 240, 100, 240, no tags. */
    static ModelSelectorLayout programSelectorLayout();

    ~SlotsViewComponent() override;

    void setReferenceSize(int width, int height) override;
    void onIdle() override;
    void onResize() override;
    /** Hidden (another page shown): a pending swap is cancelled. */
    void visibilityChanged() override;

    /** The content's reference size. */
    void setContentSize(int width, int height);
    /** Fixed positions: no Load, Save, swap or remove buttons, and no dragging. */
    void setFixedPositions(bool fixed);
    bool hasFixedPositions() const noexcept { return content->hasFixedPositions(); }
    void refreshAllViews() { content->refreshAllViews(); }

    /** Load: shows the program selector unless it shows already. */
    void loadClicked();
    /** Save: asks for a name, then saves (asking first when a program of that name exists). */
    void saveClicked();
    /** One step of the scrolling axis's bar: -1 back, +1 forward. */
    void scrollBy(int steps);

    // The parts, for the window and the tests.
    SlotContentComponent& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return slotsViewport; }
    PedalboardProgramSelectorComponent& getProgramSelector() noexcept { return programSelector; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    IconButton& getScrollBackButton() noexcept { return *scrollBackButton; }
    IconButton& getScrollForwardButton() noexcept { return *scrollForwardButton; }
    /** The viewport's bar along the scrolling axis. */
    juce::ScrollBar& getScrollBar() noexcept;
    Texts const& getTexts() const noexcept { return texts; }

protected:
    SlotsViewComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type,
                       std::unique_ptr<SlotContentComponent> content, juce::String const& name, bool columns);

private:
    /** The name field's answer: the typed name checked, then saved or asked about. */
    static void nameAnswered(juce::Component::SafePointer<SlotsViewComponent> view,
                             juce::Component::SafePointer<juce::AudioProcessorEditor> window,
                             juce::Component::SafePointer<juce::TextEditor> field, int result);
    /** Saves under the name and shows a refusal. */
    void saveUnder(juce::String const& name, juce::Component* window);

    SarvikAudioApplication& application;
    Sarvik::Slot::Type::Value const slotType;
    bool const columns;
    Texts const& texts;
    juce::Viewport slotsViewport;
    std::unique_ptr<SlotContentComponent> content;
    PedalboardProgramSelectorComponent programSelector;
    juce::TextButton loadButton, saveButton;
    std::unique_ptr<IconButton> scrollBackButton, scrollForwardButton;

    JUCE_DECLARE_NON_COPYABLE(SlotsViewComponent)
};

/** The board page's generic view: columns, horizontal scrolling. */
class BasePedalboardComponent : public SlotsViewComponent
{
public:
    BasePedalboardComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type, int positions,
                            ModelSelectorLayout const& layout, juce::String const& name);
    void setFixedPedalPositions(bool fixed) { setFixedPositions(fixed); }
};

/** The rack page's generic view: rows, vertical scrolling. */
class BaseRackmountComponent : public SlotsViewComponent
{
public:
    BaseRackmountComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type, int positions,
                           ModelSelectorLayout const& layout, juce::String const& name);
    void setFixedRackPositions(bool fixed) { setFixedPositions(fixed); }
};
