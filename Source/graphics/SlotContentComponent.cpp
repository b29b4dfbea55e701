/*
 * Fills a page with the panels of its modules, in columns or rows, and turns clicks, menu choices
 * and drags into calls on the controller. After a change to the slots, refreshAllViews embeds the
 * panels afresh from the slot table and onResize places them; onIdle then catches up labels,
 * colours and enabled states. A drag is marked by dragSourcePosition at 0 or above and rearranges
 * just the picture until mouseUp asks the controller for the move. The panels are borrowed: this
 * code adds and removes them but does not delete them.
 */
#include "Source/graphics/SlotContentComponent.h"

#include "Source/SarvikModel.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

// Both clipboards are static, so they outlive any single page. Entries are keyed by the content's
// name, which lets pages of the same name share what was copied.
SlotSettingsClipboard BasePedalboardContentComponent::Clipboard::pedalboardClipboard(16, 0.75f);
SlotSettingsClipboard BaseRackmountContentComponent::Clipboard::rackClipboard(16, 0.75f);

namespace
{
// These sizes fit the spacing in onResize: with button centres 132 units apart, 132 - 108 - 18
// leaves a gap of 6 between the model button and its neighbour on either side.
constexpr int modelButtonWidth = 216;
constexpr int buttonSize = 36;

juce::Colour textButtonBackground()
{
    return SarvikLookAndFeel::getInstance().findColour(juce::TextButton::buttonColourId);
}

/** Setting a colour looks its name up in the framework's string pool: only on a change. */
void setColourIfChanged(juce::Component& c, int id, juce::Colour colour)
{
    if (c.findColour(id) != colour)
        c.setColour(id, colour);
}
} // namespace

// Gives the slot behind a page's position 0. A type without a case of its own is treated as an
// effect, so there is a result for any input.
int SlotContentComponent::firstSlotOf(Sarvik::Slot::Type::Value type) noexcept
{
    switch (type)
    {
        case Sarvik::Slot::Type::Stompbox:
            return Sarvik::Slot::Stompbox1;
        case Sarvik::Slot::Type::Amplifier:
            return Sarvik::Slot::Amplifier;
        case Sarvik::Slot::Type::Cabinet:
            return Sarvik::Slot::Cabinet;
        case Sarvik::Slot::Type::Effect:
        default:
            return Sarvik::Slot::Effect1;
    }
}

// A negative number of positions counts as 0, which leaves the per-position lists empty and the
// loops idle. Members are initialised in the order of their declaration, not of this list, so
// slotCount and firstSlot must stay declared ahead of the members built from them.
SlotContentComponent::SlotContentComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type,
                                           int positions, ModelSelectorLayout const& layout, juce::String const& name,
                                           Arrangement a, SlotSettingsClipboard& board)
    : Tavrel::juce_ext::AudioApplicationEditor(application, name),
      ModuleEditorContainer(application.controller),
      slotType(type),
      slotCount(juce::jmax(0, positions)),
      firstSlot(firstSlotOf(type)),
      arrangement(a),
      clipboard(board),
      slotBounds(static_cast<size_t>(slotCount)),
      moduleEditors(static_cast<size_t>(slotCount)),
      modelButtonNames(static_cast<size_t>(slotCount)),
      labelledWithModel(static_cast<size_t>(slotCount), false),
      swapColours(static_cast<size_t>(slotCount)),
      swapColourSet(static_cast<size_t>(slotCount), false),
      modelSelector(application, static_cast<Sarvik::Slot::Value>(firstSlot), layout),
      dragStartEditors(slotCount),
      dragPreviewEditors(slotCount)
{
    juce::Image const closeIcon = BinaryResources::getImage("IconClose.png");
    juce::Image const swapIcon = BinaryResources::getImage("IconSwap.png");
    // The area's size matters beyond the settings menu: mouseDown tests the same bounds to find
    // which panel the pointer picks up.
    int const triggerHeight = arrangement == Arrangement::columns ? 480 : 160;
    for (int p = 0; p < slotCount; ++p)
    {
        juce::String const n(p + 1);
        auto* menu = settingsMenus.add(new juce::PopupMenu());
        auto* model = modelButtons.add(new juce::TextButton());
        auto* swap = swapButtons.add(new IconButton(swapIcon, 0.75f, {}));
        auto* remove = removeButtons.add(new IconButton(closeIcon, 0.75f, {}));
        auto* area = settingsTriggerAreas.add(new PopupMenuTriggerArea(nullptr, juce::String()));
        // The area is tied to this menu object. refreshAllSettingsPopups clears and refills the
        // menu in place instead of making a new one, so the link stays good.
        area->setPopupMenuToTrigger(menu);
        area->setSize(480, triggerHeight);
        model->setSize(modelButtonWidth, buttonSize);
        swap->setSize(buttonSize, buttonSize);
        remove->setSize(buttonSize, buttonSize);
        model->setButtonText(noModelText);
        addAndMakeVisible(area);
        addAndMakeVisible(swap);
        addAndMakeVisible(remove);
        // The position is captured by value, so each callback keeps its own number after the loop
        // has moved on.
        swap->onClick = [this, p] { swapClicked(p); };
        remove->onClick = [this, p] { removeClicked(p); };
        model->onClick = [this, p] { openModelSelector(p); };
        remove->setTitle("Remove Slot " + n + " Model");
        swap->setTitle("Swap Slot " + n + " Model");
        area->setTitle("Settings Slot " + n + " Model, right-click for options");
    }
    // The selector is added hidden; openModelSelector shows it, and its change message arrives in
    // changeListenerCallback.
    addChildComponent(modelSelector);
    modelSelector.addChangeListener(this);
    refreshAllSettingsPopups();
}

// Listener links are cut while both ends still exist. A selector, viewport or panel left with a
// pointer to this content would call into a destroyed object.
SlotContentComponent::~SlotContentComponent()
{
    modelSelector.removeChangeListener(this);
    if (slotsViewport != nullptr)
        slotsViewport->removeComponentListener(this);
    // The panels outlive the content: none may keep it as a listener or a parent.
    for (int p = 0; p < slotCount; ++p)
        takeOutPanel(p);
    for (int p = slotCount; --p >= 0;)
        settingsTriggerAreas[p]->removeMouseListener(this);
    // The widgets go from the last position to the first.
    for (int p = slotCount; --p >= 0;)
    {
        settingsTriggerAreas.remove(p);
        removeButtons.remove(p);
        swapButtons.remove(p);
        modelButtons.remove(p);
        settingsMenus.remove(p);
    }
}

// A null result stands for an empty position, and callers have to check for it.
SarvikModule::Instance* SlotContentComponent::instanceAt(int position) const
{
    return getController().getInstance(slotOf(position));
}

// Hides the buttons that reorder or empty positions. The mouse handlers test the same flag, so
// dragging is off as well; choosing a model and the settings menu remain.
void SlotContentComponent::setFixedPositions(bool fixed)
{
    fixedPositions = fixed;
    for (int p = 0; p < slotCount; ++p)
    {
        swapButtons[p]->setVisible(!fixed);
        removeButtons[p]->setVisible(!fixed);
    }
    // A drag under way when the positions become fixed could never be released: it ends, and the
    // panels go back to their places.
    if (fixed && dragSourcePosition >= 0)
        refreshAllViews();
}

// Detaches a panel without deleting it. The parent is checked first because another page may have
// embedded the same panel meanwhile, and it must not be pulled out of there. A panel already
// deleted reads as null, and then just the entry is cleared.
void SlotContentComponent::takeOutPanel(int position)
{
    auto& entry = moduleEditors[static_cast<size_t>(position)];
    if (SarvikModuleEditor* panel = entry.getComponent())
    {
        panel->removeMouseListener(this);
        if (panel->getParentComponent() == this)
            removeChildComponent(panel);
    }
    entry = nullptr;
}

// Rebuilds the page in two passes, and they must not be merged. If a panel has moved from position
// 2 to 0, a single loop would embed it at 0 and then, on reaching 2, find it in the old entry and
// take it out again. Labels go back to the empty text here; onIdle writes the model names on its
// next run.
void SlotContentComponent::refreshAllViews()
{
    // The slot table changed under a drag (a preset loaded meanwhile): the drag's picture of the
    // positions is stale, so it ends here and its release moves nothing.
    if (dragSourcePosition >= 0)
        endDrag();
    juce::Colour const ownButtonColour = findColour(juce::TextButton::buttonColourId);
    for (int p = 0; p < slotCount; ++p)
    {
        takeOutPanel(p);
        juce::TextButton& model = *modelButtons[p];
        if (model.getButtonText() != noModelText)
            model.setButtonText(noModelText);
        labelledWithModel[static_cast<size_t>(p)] = false;
        setColourIfChanged(model, juce::TextButton::buttonColourId, ownButtonColour);
    }
    for (int p = 0; p < slotCount; ++p)
    {
        SarvikModuleEditor* const panel = SarvikModuleEditor::of(instanceAt(p));
        if (panel == nullptr)
            continue;
        moduleEditors[static_cast<size_t>(p)] = panel;
        panel->resizeToReferenceSize();
        addAndMakeVisible(panel);
        // The false leaves out events from the panel's child components, so turning a knob inside
        // a panel does not start a drag of the panel.
        panel->addMouseListener(this, false);
        settingsTriggerAreas[p]->addMouseListener(this, false);
        // The panel just added lies above its older siblings. In rows the buttons share the
        // panel's strip, so they are raised again to stay visible and clickable.
        if (arrangement == Arrangement::rows)
        {
            swapButtons[p]->toFront(false);
            modelButtons[p]->toFront(false);
            removeButtons[p]->toFront(false);
        }
    }
    refreshAllSettingsPopups();
    // Newly embedded panels have a size but no place yet; this puts them into their positions and
    // also brings back panels a drag had moved.
    onResize();
}

// Builds each position's menu from the present state. The enabled flags are fixed until the next
// build, so code that changes the slots or the clipboard has to come back here. Paste depends on
// the clipboard alone and is offered at empty positions too.
void SlotContentComponent::refreshAllSettingsPopups()
{
    // The clipboard has no lock: every view of the process reaches it from the message thread.
    JUCE_ASSERT_MESSAGE_THREAD
    bool const copied = clipboard.containsKey(Tavrel::String(getName().toRawUTF8()));
    for (int p = 0; p < slotCount; ++p)
    {
        bool const filled = instanceAt(p) != nullptr;
        juce::PopupMenu& menu = *settingsMenus[p];
        menu.clear();
        menu.addItem(copyText, filled, false, [this, p] { copyFrom(p); });
        menu.addItem(pasteText, copied, false, [this, p] { pasteInto(p); });
        menu.addSeparator();
        menu.addItem(saveDefaultText, filled, false, [this, p] { saveAsDefault(p); });
        menu.addItem(resetText, filled, false, [this, p] { resetToDefault(p); });
    }
}

// Stores the program of the instance's first processor under the page's name; an empty position
// stores nothing. The menus are rebuilt so that paste becomes available at every position of this
// page.
void SlotContentComponent::copyFrom(int position)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* instance = instanceAt(position))
        clipboard.put(Tavrel::String(getName().toRawUTF8()), instance->getProcessor(0)->getProgram());
    refreshAllSettingsPopups();
}

void SlotContentComponent::pasteInto(int position)
{
    JUCE_ASSERT_MESSAGE_THREAD
    Tavrel::Program const* program = clipboard.getIfPresent(Tavrel::String(getName().toRawUTF8()));
    // The menu's enabled flag dates from its last build, so the entry is looked up again and may
    // be missing.
    if (program == nullptr)
        return;
    // The controller changes the slot table (and may grow the clipboard's neighbours): a copy.
    Tavrel::Program const copy(*program);
    // A model this build's catalogue lacks is placed nowhere: the user is told instead of seeing
    // the old module as if it were the pasted one.
    if (getController().insertModuleFromProgram(copy, slotOf(position)) == nullptr)
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error",
                                    "The copied module could not be pasted: its model \""
                                        + copy.getModel().toJuceString() + "\" is not available.",
                                    "Close", this);
    // The rebuild runs after a failed insertion as well, so the page shows whatever the slot table
    // now holds.
    refreshAllViews();
}

// Leaves the slot table as it is, so no rebuild follows; a failure is reported with the
// controller's own message.
void SlotContentComponent::saveAsDefault(int position)
{
    Tavrel::Result const saved = getController().saveModuleProgramAsDefault(slotOf(position));
    if (saved.failed())
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error",
                                    "The settings could not be saved as the default.\n" + saved.message.toJuceString(),
                                    "Close", this);
}

void SlotContentComponent::resetToDefault(int position)
{
    getController().resetModuleProgramToDefault(slotOf(position));
    refreshAllViews();
}

// Works in two clicks. The first stores its position in pendingSwapPosition, where -1 means none;
// the second names the destination. Clicking 1 and then 3 asks the controller to move slot 1 to
// slot 3, while clicking 1 twice cancels.
void SlotContentComponent::swapClicked(int position)
{
    if (!juce::isPositiveAndBelow(position, slotCount))
        return;
    if (pendingSwapPosition < 0)
    {
        pendingSwapPosition = position;
        return;
    }
    if (pendingSwapPosition == position)
    {
        pendingSwapPosition = -1;
        return;
    }
    int const from = pendingSwapPosition;
    pendingSwapPosition = -1;
    getController().moveModule(slotOf(from), slotOf(position));
    refreshAllViews();
}

void SlotContentComponent::removeClicked(int position)
{
    if (!juce::isPositiveAndBelow(position, slotCount))
        return;
    getController().removeModule(slotOf(position));
    refreshAllViews();
}

// Opens the selector over the visible part of the page for one position. Scrolling is locked until
// changeListenerCallback restores it, since the selector is a child of the content and would
// scroll away with it.
void SlotContentComponent::openModelSelector(int position)
{
    if (!juce::isPositiveAndBelow(position, slotCount))
        return;
    ResizeHelper* helper = getResizeHelper();
    if (slotsViewport != nullptr && helper != nullptr)
    {
        // The view position is in pixels and the helper takes reference units: a view scrolled to
        // x = 600 at ratio 0.5 puts the selector at 1200.
        double const r = helper->getRatio();
        juce::Point<int> const at = slotsViewport->getViewPosition();
        helper->setPosition(modelSelector, static_cast<int>(at.x / r), static_cast<int>(at.y / r));
    }
    modelSelector.toFront(false);
    modelSelector.setVisible(true);
    modelSelector.setSlotId(static_cast<Sarvik::Slot::Value>(slotOf(position)));
    // A component must not enter the modal state twice, hence the check. The last argument keeps
    // the selector from being deleted when it is dismissed, which matters because it is a member
    // of this object.
    if (!modelSelector.isCurrentlyModal(false))
        modelSelector.enterModalState(true, nullptr, false);
    if (slotsViewport != nullptr)
    {
        slotsViewport->setScrollBarsShown(false, false, false, false);
        slotsViewport->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    }
}

// Brings back scrolling along the one axis the arrangement runs in: horizontal for columns,
// vertical for rows. The last two flags permit the same axis without a visible bar.
void SlotContentComponent::restoreViewportScrolling()
{
    if (slotsViewport == nullptr)
        return;
    if (arrangement == Arrangement::columns)
        slotsViewport->setScrollBarsShown(false, true, false, true);
    else
        slotsViewport->setScrollBarsShown(true, false, true, false);
    slotsViewport->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::all);
}

// The selector's change message ends what openModelSelector began: the slots are read again and
// the viewport may scroll. Other broadcasters are ignored.
void SlotContentComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source != &modelSelector)
        return;
    refreshAllViews();
    restoreViewportScrolling();
}

// Hiding or showing the viewport forgets a half-finished swap, so the first click after coming
// back chooses a source again instead of completing an old move.
void SlotContentComponent::componentVisibilityChanged(juce::Component& component)
{
    if (slotsViewport != nullptr && &component == slotsViewport)
        pendingSwapPosition = -1;
}

// Brings the buttons in line with the slots on each tick and passes the tick on to the embedded
// panels and the selector.
void SlotContentComponent::onIdle()
{
    int const q = pendingSwapPosition;
    juce::Colour const plain = textButtonBackground();
    juce::Colour const pending = SarvikLookAndFeelImpl::getThemePrimaryColour().withAlpha(0.4f);
    juce::Colour const candidate = SarvikLookAndFeelImpl::getThemeSecondaryColour().withAlpha(0.4f);
    for (int p = 0; p < slotCount; ++p)
    {
        SarvikModuleEditor* const panel = moduleEditors[static_cast<size_t>(p)].getComponent();
        bool const occupied = panel != nullptr;
        IconButton& swap = *swapButtons[p];
        // An empty position cannot start a swap but can receive one. With no swap pending its
        // button is disabled; once position 1 is pending, the buttons of all positions are
        // enabled, 1 in the pending colour and the others in the candidate colour.
        bool const swapEnabled = occupied || q != -1;
        swap.setEnabled(swapEnabled);
        swap.setAlpha(swapEnabled ? 1.0f : 0.4f);
        // Reading a component's colour looks its name up in the framework's string pool, which
        // allocates: the colour last set is kept and compared instead.
        juce::Colour const wanted = p == q ? pending : (swapEnabled && q != -1) ? candidate : plain;
        if (!swapColourSet[static_cast<size_t>(p)] || swapColours[static_cast<size_t>(p)] != wanted)
        {
            swap.setColour(juce::TextButton::buttonColourId, wanted);
            swapColours[static_cast<size_t>(p)] = wanted;
            swapColourSet[static_cast<size_t>(p)] = true;
        }
        juce::TextButton& model = *modelButtons[p];
        IconButton& remove = *removeButtons[p];
        auto const index = static_cast<size_t>(p);
        if (occupied)
        {
            SarvikModule::Instance* const instance = instanceAt(p);
            // The label changes only when the model does: relabelling on every tick would
            // convert and compare the name 30 times a second for nothing.
            if (dragSourcePosition < 0 && instance != nullptr)
            {
                // This part is skipped during a drag because showDragPreview then owns the labels,
                // and writing the real names here would undo its preview.
                Tavrel::String const& name = instance->getProcessor(0)->getName();
                if (!labelledWithModel[index] || !name.equals(modelButtonNames[index]))
                {
                    modelButtonNames[index] = name;
                    labelledWithModel[index] = true;
                    model.setButtonText(name.toJuceString());
                }
            }
            panel->idle(false);
            remove.setAlpha(1.0f);
        }
        else
        {
            // The text is compared as well as the flag, since a drag preview can change the text
            // without touching labelledWithModel.
            if (dragSourcePosition < 0 && (labelledWithModel[index] || model.getButtonText() != noModelText))
            {
                labelledWithModel[index] = false;
                model.setButtonText(noModelText);
            }
            remove.setAlpha(0.4f);
        }
        remove.setEnabled(occupied);
    }
    modelSelector.idle(false);
}

// Returns the position whose rectangle holds the point, in this component's pixels, or -1 when the
// point lies outside them all, as in the narrow gaps onResize leaves between neighbours.
int SlotContentComponent::slotRectangleAt(juce::Point<int> point) const noexcept
{
    for (int p = 0; p < slotCount; ++p)
        if (slotBounds[static_cast<size_t>(p)].contains(point))
            return p;
    return -1;
}

// Compares the panels now embedded with those recorded at the press. The preview moves panels on
// screen but leaves moduleEditors alone, so a difference means the slots changed during the drag;
// mouseDrag then stops and mouseUp moves nothing.
bool SlotContentComponent::dragStartIsCurrent() const noexcept
{
    for (int p = 0; p < slotCount; ++p)
        if (moduleEditors[static_cast<size_t>(p)].getComponent() != dragStartEditors[p])
            return false;
    return true;
}

// Clears the drag's state and lets the viewport scroll by dragging again. Panels and labels stay
// as the preview left them, so a rebuild has to follow.
void SlotContentComponent::endDrag()
{
    dragSourcePosition = -1;
    dragTargetPosition = -1;
    dragMoved = false;
    highlightedTarget = -1;
    if (slotsViewport != nullptr)
        slotsViewport->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::all);
}

// Picks up the panel under the pointer and records what the drag needs. Nothing moves yet, so a
// plain click ends in mouseUp without a reorder.
void SlotContentComponent::mouseDown(juce::MouseEvent const& e)
{
    if (slotCount == 0 || fixedPositions)
        return;
    // Only the left button picks a panel up: the right one is the settings menu's, which opens on
    // its release.
    if (!e.mods.isLeftButtonDown())
        return;
    // The event may come from a panel or from a settings area, each with its own coordinates, so
    // it is converted to the content's before any comparison.
    juce::Point<int> const at = e.getEventRelativeTo(this).getPosition();
    // Where the settings areas of neighbours overlap, the lower-numbered position is picked.
    int source = -1;
    for (int p = 0; p < slotCount && source < 0; ++p)
        if (moduleEditors[static_cast<size_t>(p)].getComponent() != nullptr
            && settingsTriggerAreas[p]->getBounds().contains(at))
            source = p;
    if (source < 0)
        return;
    // The picked panel has to pass over its neighbours, and the viewport must not take the same
    // drag as a scroll.
    moduleEditors[static_cast<size_t>(source)]->toFront(true);
    if (slotsViewport != nullptr)
        slotsViewport->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
    // This snapshot serves twice: dragStartIsCurrent checks against it, and showDragPreview starts
    // from it on each event.
    for (int p = 0; p < slotCount; ++p)
        dragStartEditors.set(p, moduleEditors[static_cast<size_t>(p)].getComponent());
    // Looking colours up allocates: done once here rather than on every drag event.
    plainModelButtonColour = findColour(juce::TextButton::buttonColourId);
    dropTargetColour = SarvikLookAndFeelImpl::getThemePrimaryColour().withAlpha(dropTargetAlpha);
    highlightedTarget = -1;
    dragTargetPosition = -1;
    dragMoved = false;
    dragSourcePosition = source;
}

// Moves the picked panel with the pointer, scrolls the viewport near its edges and updates the
// preview for the position under the pointer.
void SlotContentComponent::mouseDrag(juce::MouseEvent const& e)
{
    if (fixedPositions || !e.mods.isLeftButtonDown() || dragSourcePosition < 0)
        return;
    SarvikModuleEditor* const panel = moduleEditors[static_cast<size_t>(dragSourcePosition)].getComponent();
    if (panel == nullptr || !dragStartIsCurrent())
        return;
    juce::Point<int> const at = e.getEventRelativeTo(this).getPosition();
    bool const columns = arrangement == Arrangement::columns;

    // The panel follows the pointer along the drag axis, its centre kept half its size inside.
    juce::Point<int> centre = panel->getBounds().getCentre();
    // For a panel 480 wide in content 2880 wide, half is 240: a pointer at 100 gives a centre of
    // 240 and one at 2800 gives 2640, so the panel stays wholly inside.
    int const half = (columns ? panel->getWidth() : panel->getHeight()) / 2;
    int const pointer = columns ? at.x : at.y;
    int const extent = columns ? getWidth() : getHeight();
    int const clamped = pointer < half ? half : juce::jmin(pointer, extent - half);
    if (columns)
        centre.x = clamped;
    else
        centre.y = clamped;
    panel->setCentrePosition(centre);
    dragMoved = true;

    if (slotsViewport != nullptr)
    {
        // Auto-scrolling measures distance from the viewport's edges, so the point is converted
        // first. Half the panel's size is the edge zone, which starts the scrolling about when the
        // panel reaches the edge.
        juce::Point<int> const inViewport = slotsViewport->getLocalPoint(this, at);
        slotsViewport->autoScroll(inViewport.x, inViewport.y, half, dragAutoScrollSpeed);
    }
    // Drag events keep coming while the pointer stands still, so the viewport keeps scrolling.
    beginDragAutoRepeat(dragRepeatMs);

    // Between two positions the result is -1 and the previous target is kept, so the preview does
    // not flicker as the pointer crosses a gap.
    int const over = slotRectangleAt(at);
    if (over >= 0)
        dragTargetPosition = over;
    if (dragTargetPosition < 0)
        return;
    showDragPreview();
}

// Shows the order a drop on the target would give, without touching the controller or
// moduleEditors.
void SlotContentComponent::showDragPreview()
{
    int const source = dragSourcePosition;
    int const target = dragTargetPosition;
    // Each preview starts from the order at the press. Dragging from 0 over 1 and on to 2
    // therefore shows the single move 0 to 2, not a chain of moves.
    for (int p = 0; p < slotCount; ++p)
        dragPreviewEditors.set(p, dragStartEditors[p]);
    dragPreviewEditors.move(source, target, true);
    bool const columns = arrangement == Arrangement::columns;
    for (int p = 0; p < slotCount; ++p)
    {
        SarvikModuleEditor* const panel = dragPreviewEditors[p];
        // The panel at the target is the dragged one and follows the pointer, so it is left out.
        // The others take their slot's centre along the drag axis and keep their place on the
        // other axis.
        if (panel != nullptr && p != target)
        {
            juce::Point<int> centre = panel->getBounds().getCentre();
            juce::Point<int> const slotCentre = slotBounds[static_cast<size_t>(p)].getCentre();
            if (columns)
                centre.x = slotCentre.x;
            else
                centre.y = slotCentre.y;
            panel->setCentrePosition(centre);
        }
        juce::TextButton& model = *modelButtons[p];
        Sarvik::Model::Descriptor const* descriptor = nullptr;
        if (panel != nullptr)
            if (SarvikModule::Instance const* instance = panel->getModuleInstance())
                descriptor = Sarvik::Model::getDescriptor(Sarvik::Model::fromId(instance->getModel()));
        if (descriptor != nullptr)
        {
            if (model.getButtonText() != descriptor->getName())
                model.setButtonText(descriptor->getName());
        }
        else if (model.getButtonText() != noModelText)
        {
            model.setButtonText(noModelText);
        }
    }
    // Only the buttons whose highlight changes are coloured again.
    if (highlightedTarget != target)
    {
        // At the first preview of a drag highlightedTarget is -1 and the buttons' colours are not
        // known, so all are set to plain once; after that just the previous target needs it.
        if (highlightedTarget >= 0)
            modelButtons[highlightedTarget]->setColour(juce::TextButton::buttonColourId, plainModelButtonColour);
        else
            for (int p = 0; p < slotCount; ++p)
                modelButtons[p]->setColour(juce::TextButton::buttonColourId, plainModelButtonColour);
        modelButtons[target]->setColour(juce::TextButton::buttonColourId, dropTargetColour);
        highlightedTarget = target;
    }
}

// Ends the drag and, if the conditions hold, asks the controller for one move.
void SlotContentComponent::mouseUp(juce::MouseEvent const& e)
{
    if (fixedPositions || dragSourcePosition < 0)
        return;
    // The source is copied, and the reorder decided, before endDrag resets the fields both are
    // read from.
    int const source = dragSourcePosition;
    // A reorder needs the left button, a drag that moved the panel and positions as they were at
    // the press; a drop on its own position changes nothing, and asking the controller for it
    // would still hold the audio while it rewrites every slot entry.
    bool const reorders = dragMoved && e.mods.isLeftButtonDown() && dragStartIsCurrent();
    // The drop is taken from the release point, not from the last previewed target, so letting go
    // in a gap or outside the positions gives -1 and moves nothing.
    int const drop = slotRectangleAt(e.getEventRelativeTo(this).getPosition());
    endDrag();
    if (reorders && drop >= 0 && drop != source)
        getController().moveModule(slotOf(source), slotOf(drop));
    // This is needed even without a reorder: it returns the dragged panel to its place and
    // discards the preview's labels and colours.
    refreshAllViews();
}

// Lays out widgets and panels in reference units and records each position's rectangle in pixels
// for hit testing. Without a helper nothing is placed and the rectangles keep their former values.
void SlotContentComponent::onResize()
{
    ResizeHelper* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    int const W = helper->getReferenceWidth();
    int const H = helper->getReferenceHeight();
    double const r = helper->getRatio();
    helper->setPosition(modelSelector, 0, 0);
    for (int p = 0; p < slotCount; ++p)
    {
        juce::Rectangle<int> bounds;
        SarvikModuleEditor* const panel = moduleEditors[static_cast<size_t>(p)].getComponent();
        if (arrangement == Arrangement::columns)
        {
            // With W = 2880 and 6 positions, w is 480; position 2 starts at 960 and is centred on
            // 1200, with its swap button at 1068 and remove button at 1332. At ratio 0.5 its pixel
            // rectangle starts at 480 and is 240 wide.
            int const w = slotCount > 0 ? W / slotCount : W;
            int const x0 = p * w;
            int const cx = x0 + w / 2;
            helper->setCenter(*swapButtons[p], cx - 132, 40);
            helper->setCenter(*modelButtons[p], cx, 40);
            helper->setCenter(*removeButtons[p], cx + 132, 40);
            helper->setCenter(*settingsTriggerAreas[p], cx, 360);
            if (panel != nullptr)
                helper->setCenter(*panel, cx, 360);
            bounds = {static_cast<int>(x0 * r), 0, static_cast<int>(w * r), static_cast<int>(columnHeight * r)};
        }
        else
        {
            // With H = 960 and 6 positions, h is 160; position 1 is centred on 240 and its buttons
            // sit at 200, 240 and 280. Being 36 high, they stay 4 units apart.
            int const h = slotCount > 0 ? H / slotCount : H;
            int const y0 = p * h;
            int const cy = y0 + h / 2;
            helper->setCenter(*swapButtons[p], W - 124, cy - 40);
            helper->setCenter(*modelButtons[p], W - 124, cy);
            helper->setCenter(*removeButtons[p], W - 124, cy + 40);
            helper->setCenter(*settingsTriggerAreas[p], W / 2, cy);
            if (panel != nullptr)
                helper->setCenter(*panel, W / 2, cy);
            bounds = {0, static_cast<int>(y0 * r), static_cast<int>(W * r), static_cast<int>(h * r)};
        }
        // Each rectangle is drawn in by one pixel a side, so neighbours do not touch. Raising the
        // size to at least 2 before subtracting keeps it from going negative in a very small
        // window.
        slotBounds[static_cast<size_t>(p)] = {bounds.getX() + 1, bounds.getY() + 1,
                                              juce::jmax(bounds.getWidth(), 2) - 2,
                                              juce::jmax(bounds.getHeight(), 2) - 2};
    }
    if (slotsViewport != nullptr)
        slotsViewport->setScrollBarThickness(juce::jmax(1, static_cast<int>(12 * r)));
}
