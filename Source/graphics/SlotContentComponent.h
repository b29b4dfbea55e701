#pragma once

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikModuleEditor.h"
#include "Source/core/SarvikSlot.h"
#include "Source/graphics/ModuleEditorContainer.h"
#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/ModelSelectorComponent.h"
#include "Source/graphics/popups/ModelSelectorLayout.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/PointersArray.h"
#include "tavrel_core/text/String.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Copied module settings of the board or rack views, by view name: each view keeps at most one
    copy, pastable only into a position of a view of the same name. One map per kind of view for
    the whole process, shared by every window and plug-in instance in it; nothing is saved.
    Message thread only. */
using SlotSettingsClipboard = Tavrel::HashMap<Tavrel::String, Tavrel::Program>;

/** The surface inside a board or rack view: one position per slot of a single slot type, laid
    out as columns side by side (the board) or rows one above another (the rack).

    An occupied position shows the control panel of the module in its slot, with a swap button, a
    remove button and a settings area whose right-click menu copies, pastes, saves and resets the
    module's settings. The content never makes, moves or destroys modules itself: it asks the
    module controller and then rebuilds itself from the controller's slot table.

    Panels belong to their module instances (which outlive any window); the content only adds
    them to and removes them from its children, and listens to their mouse events while they are
    embedded. Each position also has a model button, kept up to date and laid out but not shown:
    the model selector it would open is built and not reachable.

    With free positions a module is reordered by dragging its panel along the board (x) or the
    rack (y): a left press inside an occupied position's settings area picks the panel up, the
    panel follows the pointer (kept inside the content), the viewport scrolls near its edge, the
    other panels slide to the places the move would give them and the drop target's model button
    is highlighted. Only the release asks the controller to move the module, and only when the
    panel was dragged and dropped over another position's slot rectangle. Message thread only. */
class SlotContentComponent : public Tavrel::juce_ext::AudioApplicationEditor, public ModuleEditorContainer
{
public:
    enum class Arrangement
    {
        columns,
        rows
    };

    static constexpr char const* copyText = "Copy Model & Settings";
    static constexpr char const* pasteText = "Paste Model & Settings";
    static constexpr char const* saveDefaultText = "Save settings as default";
    static constexpr char const* resetText = "Reset settings to default";
    static constexpr char const* noModelText = "Select...";
    /** The height of a board's slot column, in reference units. */
    static constexpr int columnHeight = 820;
    /** The most the viewport scrolls per drag event (and per repeat while the pointer stands
        still near its edge), in pixels. */
    static constexpr int dragAutoScrollSpeed = 5;
    /** How often drag events repeat while the button is held and the pointer stands still. */
    static constexpr int dragRepeatMs = 10;
    /** The drop target's model button: the theme's primary colour at this alpha. */
    static constexpr float dropTargetAlpha = 0.25f;

    /** The first slot of a slot type: 0 for stomp boxes, 8 and 9 for the amplifier and cabinet,
        10 for effects. */
    static int firstSlotOf(Sarvik::Slot::Type::Value type) noexcept;

    SlotContentComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type, int positions,
                         ModelSelectorLayout const& layout, juce::String const& name, Arrangement arrangement,
                         SlotSettingsClipboard& clipboard);
    ~SlotContentComponent() override;

    /** Re-embeds the panels of the controller's slot table, rebuilds the menus and lays out. */
    void refreshAllViews() override;
    /** Rebuilds every position's settings menu from the slot table and the clipboard. */
    void refreshAllSettingsPopups();
    /** A refresh, and the view's scrolling again, when the own model selector closed. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    /** The view's viewport was shown or hidden: a pending swap is cancelled. */
    void componentVisibilityChanged(juce::Component& component) override;

    void paint(juce::Graphics&) override {}
    /** The drag gesture: the content's own events and those of the embedded panels and the
        occupied positions' settings areas, each taken in the content's pixel coordinates. */
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void onIdle() override;
    void onResize() override;

    /** The viewport of the view that shows this content (null until the view sets it). */
    void setSlotsViewport(juce::Viewport* viewport) noexcept { slotsViewport = viewport; }
    juce::Viewport* getSlotsViewport() const noexcept { return slotsViewport; }
    /** Whether the positions are fixed (swap and remove buttons hidden); set by the view. */
    void setFixedPositions(bool fixed);
    bool hasFixedPositions() const noexcept { return fixedPositions; }

    /** The two-click move: the first click picks a position, a second on it cancels, a second on
        another moves the picked module there. */
    void swapClicked(int position);
    void cancelPendingSwap() noexcept { pendingSwapPosition = -1; }
    void removeClicked(int position);
    /** The model button's action (the button itself is not shown). */
    void openModelSelector(int position);

    // The parts, for the view and the tests.
    Sarvik::Slot::Type::Value getSlotType() const noexcept { return slotType; }
    int getNumPositions() const noexcept { return slotCount; }
    int slotOf(int position) const noexcept { return firstSlot + position; }
    int getPendingSwapPosition() const noexcept { return pendingSwapPosition; }
    /** The position being dragged (-1: no drag) and the slot rectangle it was last over (-1:
        none yet). */
    int getDragSourcePosition() const noexcept { return dragSourcePosition; }
    int getDragTargetPosition() const noexcept { return dragTargetPosition; }
    juce::TextButton& getModelButton(int position) { return *modelButtons[position]; }
    IconButton& getRemoveButton(int position) { return *removeButtons[position]; }
    IconButton& getSwapButton(int position) { return *swapButtons[position]; }
    PopupMenuTriggerArea& getSettingsArea(int position) { return *settingsTriggerAreas[position]; }
    juce::PopupMenu const& getSettingsMenu(int position) const { return *settingsMenus[position]; }
    juce::Rectangle<int> getSlotBounds(int position) const { return slotBounds[static_cast<size_t>(position)]; }
    SarvikModuleEditor* getEmbeddedPanel(int position) const { return moduleEditors[static_cast<size_t>(position)]; }
    ModelSelectorComponent& getModelSelector() noexcept { return modelSelector; }
    SlotSettingsClipboard& getClipboard() noexcept { return clipboard; }

private:
    SarvikModule::Instance* instanceAt(int position) const;
    void copyFrom(int position);
    void pasteInto(int position);
    void saveAsDefault(int position);
    void resetToDefault(int position);
    /** Takes the panel of the position out of the children and stops listening to it. */
    void takeOutPanel(int position);
    /** The view's own scrolling configuration on its viewport. */
    void restoreViewportScrolling();
    /** The first position whose slot rectangle holds the point (content pixels); -1 for none. */
    int slotRectangleAt(juce::Point<int> point) const noexcept;
    /** Whether the panels embedded now are those the drag started with (a refresh or a deleted
        instance makes the drag's picture of the positions stale). */
    bool dragStartIsCurrent() const noexcept;
    /** Moves the other panels to the places the move from the source to the target gives them,
        and labels and colours the model buttons after it. */
    void showDragPreview();
    /** Back to no drag, with the viewport scrolling on drags again; the panels stay where they
        are until the next layout. */
    void endDrag();

    Sarvik::Slot::Type::Value const slotType;
    int const slotCount;
    int const firstSlot;
    Arrangement const arrangement;
    SlotSettingsClipboard& clipboard;
    bool fixedPositions = false;
    juce::OwnedArray<juce::TextButton> modelButtons;
    juce::OwnedArray<IconButton> removeButtons;
    juce::OwnedArray<IconButton> swapButtons;
    juce::OwnedArray<PopupMenuTriggerArea> settingsTriggerAreas;
    juce::OwnedArray<juce::PopupMenu> settingsMenus;
    std::vector<juce::Rectangle<int>> slotBounds;
    /** The panel shown at each position; a safe pointer, so that an instance deleted behind the
        content's back leaves an empty entry rather than a dangling one. */
    std::vector<juce::Component::SafePointer<SarvikModuleEditor>> moduleEditors;
    /** The model name each hidden model button shows (empty: "Select..."). */
    std::vector<Tavrel::String> modelButtonNames;
    std::vector<bool> labelledWithModel;
    /** The background colour each swap button was given last (while set). */
    std::vector<juce::Colour> swapColours;
    std::vector<bool> swapColourSet;
    ModelSelectorComponent modelSelector;
    juce::Viewport* slotsViewport = nullptr;
    int pendingSwapPosition = -1;
    /** The position a module is being dragged from (-1: no drag). */
    int dragSourcePosition = -1;
    /** The position whose slot rectangle the pointer entered last during the drag (-1: none). */
    int dragTargetPosition = -1;
    /** Whether a left-button drag event has moved the picked panel since the press. */
    bool dragMoved = false;
    /** The panels as they were embedded when the drag started, and the scratch copy the preview
        rearranges (both sized once, so that rearranging them allocates nothing). */
    Tavrel::PointersArray<SarvikModuleEditor> dragStartEditors;
    Tavrel::PointersArray<SarvikModuleEditor> dragPreviewEditors;
    /** The model button shown as the drop target (-1: none), and the colour the others keep. */
    int highlightedTarget = -1;
    juce::Colour plainModelButtonColour;
    juce::Colour dropTargetColour;

    JUCE_DECLARE_NON_COPYABLE(SlotContentComponent)
};

/** The board's content: positions as columns (width / positions each), the buttons across the
    top of each column and the panel below them. */
class BasePedalboardContentComponent : public SlotContentComponent
{
public:
    struct Clipboard
    {
        static SlotSettingsClipboard pedalboardClipboard;
    };

    BasePedalboardContentComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type, int positions,
                                   ModelSelectorLayout const& layout, juce::String const& name)
        : SlotContentComponent(application, type, positions, layout, name, Arrangement::columns,
                               Clipboard::pedalboardClipboard)
    {}
};

/** The rack's content: positions as rows (height / positions each), the buttons stacked at the
    right end of each row and the panel across it. */
class BaseRackmountContentComponent : public SlotContentComponent
{
public:
    struct Clipboard
    {
        static SlotSettingsClipboard rackClipboard;
    };

    BaseRackmountContentComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type, int positions,
                                  ModelSelectorLayout const& layout, juce::String const& name)
        : SlotContentComponent(application, type, positions, layout, name, Arrangement::rows, Clipboard::rackClipboard)
    {}
};
