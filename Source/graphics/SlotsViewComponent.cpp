/*
 * Wraps a scrolling surface of module slots in a page with load, save and scroll buttons, either
 * as a board that scrolls sideways or a rack that scrolls up and down. One flag given at
 * construction picks the scroll bar, button types, texts and positions, so both kinds share the
 * rest of the code. The idle tick drives the content and decides which scroll buttons show.
 * Loading opens a modal program selector, while saving runs through a chain of message boxes whose
 * answers arrive later, so each step rechecks that the view and window still exist before the
 * controller stores the program.
 */
#include "Source/graphics/SlotsViewComponent.h"

#include "Source/graphics/EffectsComponent.h"
#include "Source/graphics/StompboxesComponent.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/PedalboardProgramSelectorTableListBox.h"
#include "tavrel_core/files/FileNames.h"

namespace
{
// The pointer handed over belongs to the JUCE string, so it is used within this one expression and
// not kept.
Tavrel::String toStore(juce::String const& text)
{
    return Tavrel::String(text.toRawUTF8());
}

// The grid numbers are shared by the program selector and both model selectors, so a change here
// moves all of them.
ModelSelectorLayout selectorLayoutWithTags(char const* tags)
{
    ModelSelectorLayout layout;
    layout.columns = 4;
    layout.width = 1600;
    layout.rowHeight = 240;
    layout.top = 100;
    layout.bottomMargin = 240;
    // Splits at commas, except for commas inside double quotes. The natural sort then compares
    // digits as numbers: "Type 10,Type 2" ends up as Type 2, Type 10.
    layout.tags.addTokens(tags, ",", "\"");
    layout.tags.sortNatural();
    return layout;
}
} // namespace

// The values are matched to the struct's fields by position, so this table and the rack's must
// keep the same order. The last text ends in an open quote because nameAnswered appends the name
// and the closing quote.
SlotsViewComponent::Texts const SlotsViewComponent::pedalboardTexts{
    "Load Pedalboard",           "Save Pedalboard",     "Save Pedalboard as",
    "Pedalboard name",           "My new Pedalboard",   "Pedalboard name cannot be empty.",
    "Pedalboard already exists", "A Pedalboard named '"};
SlotsViewComponent::Texts const SlotsViewComponent::rackTexts{
    "Load Rack",           "Save Rack",     "Save Rack as", "Rack name", "My new Rack", "Rack name cannot be empty.",
    "Rack already exists", "A Rack named '"};

ModelSelectorLayout SlotsViewComponent::programSelectorLayout()
{
    return selectorLayoutWithTags("");
}

// Takes ownership of the content, which the derived class builds. The columns flag must agree with
// that content's arrangement, or the viewport would scroll along the wrong axis.
SlotsViewComponent::SlotsViewComponent(SarvikAudioApplication& app, Sarvik::Slot::Type::Value type,
                                       std::unique_ptr<SlotContentComponent> slotsContent, juce::String const& name,
                                       bool columnsLayout)
    : Tavrel::juce_ext::AudioApplicationEditor(app, name),
      application(app),
      slotType(type),
      columns(columnsLayout),
      texts(columnsLayout ? pedalboardTexts : rackTexts),
      slotsViewport(juce::String()),
      content(std::move(slotsContent)),
      programSelector(app, type, programSelectorLayout())
{
    if (columns)
    {
        scrollBackButton = std::make_unique<ButtonPrev>();
        scrollForwardButton = std::make_unique<ButtonNext>();
    }
    else
    {
        scrollBackButton = std::make_unique<ButtonUp>();
        scrollForwardButton = std::make_unique<ButtonDown>();
    }

    // Passing false leaves ownership with this view's unique_ptr; with true the viewport would
    // delete the content as well.
    slotsViewport.setViewedComponent(content.get(), false);
    if (columns)
    {
        // The arguments are vertical bar, horizontal bar, then scrolling without a bar for the
        // same two axes. A board therefore moves sideways only, with its bar at the bottom; a rack
        // moves vertically only, with its bar on the left.
        slotsViewport.setScrollBarsShown(false, true, false, true);
        slotsViewport.setScrollBarPosition(false, true);
    }
    else
    {
        slotsViewport.setScrollBarsShown(true, false, true, false);
        slotsViewport.setScrollBarPosition(false, false);
    }
    // Lets a mouse drag scroll the viewport too, not just a touch. The content's module dragging
    // shares this setting and hands it back when a drag ends.
    slotsViewport.setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::all);
    // Tells the content when the viewport itself is shown or hidden, which cancels a half-finished
    // swap. The destructor has to undo this registration.
    slotsViewport.addComponentListener(content.get());
    content->setSlotsViewport(&slotsViewport);

    for (IconButton* button : {scrollBackButton.get(), scrollForwardButton.get()})
    {
        button->setSize(48, 48);
        button->setAlpha(0.6f);
        button->getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded, true);
        // While held, a button clicks again every 10 ms after a first wait of 10 ms; -1 turns off
        // any speeding up. Holding it thus scrolls continuously through scrollBy.
        button->setRepeatSpeed(10, 10, -1);
    }
    loadButton.setSize(120, 28);
    saveButton.setSize(120, 28);
    loadButton.setButtonText(texts.load);
    saveButton.setButtonText(texts.save);
    loadButton.onClick = [this] { loadClicked(); };
    saveButton.onClick = [this] { saveClicked(); };
    scrollBackButton->onClick = [this] { scrollBy(-1); };
    scrollForwardButton->onClick = [this] { scrollBy(1); };

    addAndMakeVisible(slotsViewport);
    addAndMakeVisible(loadButton);
    addAndMakeVisible(saveButton);
    // Shown by the idle tick when there is somewhere to scroll to.
    addChildComponent(*scrollBackButton);
    addChildComponent(*scrollForwardButton);
    addChildComponent(programSelector);
}

// Cuts the links between viewport and content in both directions while both still exist, so
// neither is left with a pointer to the other whichever member is destroyed first.
SlotsViewComponent::~SlotsViewComponent()
{
    slotsViewport.removeComponentListener(content.get());
    content->setSlotsViewport(nullptr);
    slotsViewport.setViewedComponent(nullptr, false);
}

// The bar of the axis this view scrolls along; onIdle and scrollBy go through it and so need no
// case for board or rack.
juce::ScrollBar& SlotsViewComponent::getScrollBar() noexcept
{
    return columns ? slotsViewport.getHorizontalScrollBar() : slotsViewport.getVerticalScrollBar();
}

void SlotsViewComponent::setReferenceSize(int width, int height)
{
    // The extra 16 units across the scrolling axis make room for the bar.
    if (columns)
        slotsViewport.setSize(width, height + 16);
    else
        slotsViewport.setSize(width + 16, height);
    Tavrel::juce_ext::AudioApplicationEditor::setReferenceSize(width, height);
}

// The content's size is independent of the view's: whatever exceeds the viewport along the
// scrolling axis is what can be scrolled to.
void SlotsViewComponent::setContentSize(int width, int height)
{
    content->setReferenceSize(width, height);
}

// Fixed positions also take away loading and saving of whole boards or racks, not just the
// content's own buttons.
void SlotsViewComponent::setFixedPositions(bool fixed)
{
    content->setFixedPositions(fixed);
    loadButton.setVisible(!fixed);
    saveButton.setVisible(!fixed);
}

void SlotsViewComponent::visibilityChanged()
{
    // The window switches pages by hiding the view, which leaves its viewport's own visibility
    // as it was: the content hears of it here.
    if (!isVisible())
        content->cancelPendingSwap();
}

void SlotsViewComponent::onResize()
{
    // Without a helper there are no reference units to place anything in, so the layout waits for
    // a later resize.
    ResizeHelper* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    int const W = helper->getReferenceWidth();
    int const H = helper->getReferenceHeight();
    helper->setPosition(slotsViewport, 0, 0);
    helper->setPosition(*content, 0, 0);
    helper->setPosition(programSelector, 0, 0);
    if (columns)
    {
        // Centres are tied to the sizes set in the constructor. A 48-unit button centred at 32
        // starts 8 units from the edge; the 120-wide load and save buttons, centred 144 apart,
        // leave a gap of 24. In a rack they are stacked 40 apart, and their height of 28 leaves
        // 12.
        helper->setCenter(*scrollBackButton, 32, H / 2 - 32);
        helper->setCenter(*scrollForwardButton, W - 32, H / 2 - 32);
        helper->setCenter(loadButton, W / 2 - 72, H - 160);
        helper->setCenter(saveButton, W / 2 + 72, H - 160);
    }
    else
    {
        helper->setCenter(*scrollBackButton, W / 2 - 32, 32);
        helper->setCenter(*scrollForwardButton, W / 2 - 32, H - 32);
        helper->setCenter(loadButton, W - 80, H / 2 - 20);
        helper->setCenter(saveButton, W - 80, H / 2 + 20);
    }
}

void SlotsViewComponent::onIdle()
{
    // The content gets its tick from here, so its own idle work stops if this call goes.
    content->idle(false);
    ModelSelectorComponent& selector = content->getModelSelector();
    bool const selectorOpen = selector.isVisible() && selector.isCurrentlyModal(false);
    juce::ScrollBar const& bar = getScrollBar();
    juce::Range<double> const visible = bar.getCurrentRange();
    juce::Range<double> const total = bar.getRangeLimit();
    // A scroll button shows only if something lies beyond that end. With a total of 0 to 1600 and
    // 0 to 1000 visible, back is hidden and forward shown; at 600 to 1600 it is the reverse. Both
    // hide while the content's model selector is open.
    scrollBackButton->setVisible(!selectorOpen && visible.getStart() > total.getStart());
    scrollForwardButton->setVisible(!selectorOpen && visible.getEnd() < total.getEnd());
}

void SlotsViewComponent::scrollBy(int steps)
{
    // Negative steps move towards the start, and the bar stops at its limits. The notification is
    // asynchronous, so the content has not moved yet when this returns.
    getScrollBar().moveScrollbarInSteps(steps, juce::sendNotificationAsync);
}

void SlotsViewComponent::loadClicked()
{
    if (programSelector.isVisible())
        return;
    // Raised and made visible before it becomes modal. The last argument of enterModalState keeps
    // JUCE from deleting the selector on dismissal, which matters because it is a member and is
    // opened again later.
    programSelector.toFront(false);
    programSelector.setVisible(true);
    if (!programSelector.isCurrentlyModal(false))
        programSelector.enterModalState(true, nullptr, false);
}

void SlotsViewComponent::saveClicked()
{
    // The box needs a window as its parent and for its look and feel, so without an open editor
    // nothing happens.
    juce::AudioProcessorEditor* const window = application.getActiveEditor();
    if (window == nullptr)
        return;
    auto* const field = new juce::TextEditor(juce::String());
    field->setMultiLine(false);
    field->setPasswordCharacter(0);
    field->setFont(SarvikLookAndFeel::getInstance().getAlertWindowFont().withHeight(13.0f));
    field->setJustification(juce::Justification::centredLeft);
    field->setSize(220, 32);
    field->setText(texts.proposedName, false);
    auto* const body = new AlertHelper::CustomComponentsContainer();
    body->addCustomComponent(field, texts.nameCaption, false);

    // The answer comes after this function has returned, when the view, window or text field may
    // be gone. Safe pointers turn null in that case, where a captured this would dangle.
    juce::Component::SafePointer<SlotsViewComponent> view(this);
    juce::Component::SafePointer<juce::AudioProcessorEditor> liveWindow(window);
    juce::Component::SafePointer<juce::TextEditor> text(field);
    AlertHelper::showOkCancelBoxWithCustomComponent(
        juce::MessageBoxIconType::QuestionIcon, texts.saveTitle, {}, "Save", "Cancel", body, window,
        juce::ModalCallbackFunction::create(
            [view, liveWindow, text](int result) { nameAnswered(view, liveWindow, text, result); }),
        &window->getLookAndFeel(), false, 0);
}

void SlotsViewComponent::nameAnswered(juce::Component::SafePointer<SlotsViewComponent> view,
                                      juce::Component::SafePointer<juce::AudioProcessorEditor> window,
                                      juce::Component::SafePointer<juce::TextEditor> field, int result)
{
    // Any result other than 1, the Save button, ends the save, and so does a lost object: without
    // the field there is no name to read.
    if (window == nullptr || view == nullptr || field == nullptr || result != 1)
        return;
    // Trimming comes before the empty check, so a name of spaces alone is refused and " Lead " is
    // saved as "Lead".
    juce::String const name = field->getText().trim();
    Texts const& texts = view->texts;
    if (name.isEmpty())
    {
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", texts.emptyName, "Close",
                                    window.getComponent());
        return;
    }
    // A name that would leave the programs' folder is refused before anything is looked up.
    Tavrel::Result const confined = Tavrel::FileNames::checkConfined(toStore(name));
    if (confined.failed())
    {
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", confined.message.toJuceString(),
                                    "Close", window.getComponent());
        return;
    }
    SarvikController& controller = view->application.controller;
    // The lookup uses the same slot type and converted name as saveUnder, so the question concerns
    // the very program that would be replaced.
    if (controller.hasModuleBlockProgramWithName(view->slotType, toStore(name)))
    {
        juce::String const question = texts.existsStart + name + "' already exists for the "
                                      + PedalboardProgramDialogs::sectionName(view->slotType)
                                      + " section, do you want to overwrite it?";
        AlertHelper::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, texts.existsTitle, question, "Overwrite",
                                     "Cancel", window.getComponent(),
                                     juce::ModalCallbackFunction::create([view, window, name](int answer) {
                                         // The window may have closed while the question showed.
                                         if (answer != 1 || view == nullptr || window == nullptr)
                                             return;
                                         view->saveUnder(name, window.getComponent());
                                     }));
        // Nothing is saved yet at this point; the callback above does it if the answer is
        // Overwrite.
        return;
    }
    view->saveUnder(name, window.getComponent());
}

// Reached with a name that is already trimmed, checked and, if taken, confirmed, and it overwrites
// without asking. Success is silent; a failure shows the controller's message over the given
// window.
void SlotsViewComponent::saveUnder(juce::String const& name, juce::Component* window)
{
    Tavrel::Result const saved = application.controller.saveModuleBlockProgramBySlotType(slotType, toStore(name));
    if (saved.failed())
        AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", saved.message.toJuceString(),
                                    "Close", window);
}

//==================================================================================================
BasePedalboardComponent::BasePedalboardComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type,
                                                 int positions, ModelSelectorLayout const& layout,
                                                 juce::String const& name)
    : SlotsViewComponent(application, type,
                         std::make_unique<BasePedalboardContentComponent>(application, type, positions, layout, name),
                         name, true)
{}

// The false flag selects the rack's vertical layout and must stay paired with the rackmount
// content, which arranges its positions as rows.
BaseRackmountComponent::BaseRackmountComponent(SarvikAudioApplication& application, Sarvik::Slot::Type::Value type,
                                               int positions, ModelSelectorLayout const& layout,
                                               juce::String const& name)
    : SlotsViewComponent(application, type,
                         std::make_unique<BaseRackmountContentComponent>(application, type, positions, layout, name),
                         name, false)
{}

//==================================================================================================
ModelSelectorLayout StompboxesComponent::selectorLayout()
{
    return selectorLayoutWithTags(tagText);
}

StompboxesComponent::StompboxesComponent(SarvikAudioApplication& application)
    : BasePedalboardComponent(application, Sarvik::Slot::Type::Stompbox, positions, selectorLayout(), viewName())
{
    // Content and view get the same reference size, so in those units the board has nothing to
    // scroll to sideways. Positions added beyond this width would need a larger content size here.
    setContentSize(referenceWidth, referenceHeight);
    setReferenceSize(referenceWidth, referenceHeight);
    setFixedPedalPositions(true);
}

ModelSelectorLayout EffectsComponent::selectorLayout()
{
    return selectorLayoutWithTags(tagText);
}

EffectsComponent::EffectsComponent(SarvikAudioApplication& application)
    : BaseRackmountComponent(application, Sarvik::Slot::Type::Effect, positions, selectorLayout(), viewName())
{
    // As with the stomp boxes, equal sizes mean the whole rack fits the view without scrolling.
    setContentSize(referenceWidth, referenceHeight);
    setReferenceSize(referenceWidth, referenceHeight);
    setFixedRackPositions(true);
}
