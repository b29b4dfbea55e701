/*
 * Reads the saved programs of one slot type through the module controller and shows them as a grid
 * of cards. loadData() fills the sorted, filtered entries, and the table then asks
 * refreshComponentForCell() for a card per cell. Cards don't act on the list directly: they
 * broadcast action messages, which actionListenerCallback() turns into a load or a reload. A cell
 * is matched to its program by position in the entries, so entries and cards have to be renewed
 * together, as reloadAndRefresh() does. Rename and delete run in dialog callbacks that may outlive
 * the card that opened them.
 */
#include "Source/graphics/popups/PedalboardProgramSelectorTableListBox.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/SelectorGrid.h"

namespace
{
using Model = Sarvik::Model;
using SlotType = Sarvik::Slot::Type;

constexpr int pictureSize = 80;
constexpr int picturesPerRow = 4;

Tavrel::String toStore(juce::String const& text)
{
    return Tavrel::String(text.toRawUTF8());
}

/** The model's selector picture rescaled to a card's 80 × 80, kept in the toolkit's image cache
    (which lets it go some seconds after the last card showing it, and at shutdown): every reload
    rebuilds the cards, and the rescale is by far their dearest part. A model without a picture
    gets an invalid image. Message thread only. */
juce::Image smallPictureOf(Model::Value model)
{
    // The fixed upper half keeps these keys apart from other users of the shared cache, and the
    // lower half is the model: model 5 gives 0x50726f6700000005. The cast to an unsigned type
    // matters because a negative value would otherwise be sign-extended over the upper half.
    juce::int64 const key = (static_cast<juce::int64>(0x50726f67) << 32) | static_cast<juce::uint32>(model);
    juce::Image cached = juce::ImageCache::getFromHashCode(key);
    if (cached.isValid())
        return cached;
    juce::Image picture;
    if (Model::Descriptor const* const descriptor = Model::getDescriptor(model))
        if (auto const supplier = descriptor->getBackgroundImageSupplier())
            picture = supplier();
    // A model without a descriptor, a supplier or a valid picture ends here. Nothing is cached for
    // it, so the next card asks again.
    if (!picture.isValid())
        return {};
    juce::Image const small = picture.rescaled(pictureSize, pictureSize, juce::Graphics::highResamplingQuality);
    juce::ImageCache::addImageToCache(small, key);
    return small;
}
} // namespace

// The dialogs' shared parts -----------------------------------------------------------------------

juce::String PedalboardProgramDialogs::sectionName(int slotType)
{
    switch (slotType)
    {
        case SlotType::Stompbox:
            return "Stompbox";
        case SlotType::Amplifier:
            return "Amplifier";
        case SlotType::Cabinet:
            return "Cabinet";
        case SlotType::Effect:
            return "Effect";
        default:
            return {};
    }
}

void PedalboardProgramDialogs::showError(SarvikAudioApplication& application, juce::String const& message)
{
    juce::AudioProcessorEditor* const editor = application.getActiveEditor();
    if (editor == nullptr)
        return;
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error",
                                message.isNotEmpty() ? message : juce::String("The operation could not be completed."),
                                "Close", editor);
}

// The card ----------------------------------------------------------------------------------------

juce::String PedalboardProgramSelectorTableItem::messageFor(int row, int column)
{
    return SelectorGrid::cellMessage(getClickedPrefix(), row, column);
}

PedalboardProgramSelectorTableItem::PedalboardProgramSelectorTableItem(
    int r, int c, SarvikAudioApplication& app, Sarvik::Slot::Type::Value type,
    Tavrel::Array<Sarvik::Model::Value> const& programModels, juce::String const& programName, int w, int h)
    : application(app),
      row(r),
      column(c),
      cardWidth(w),
      cardHeight(h),
      slotType(type),
      models(programModels),
      name(programName),
      resizeHelper(this, w, h)
{
    nameLabel.setText(name, juce::dontSendNotification);
    nameLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(19.0f));
    nameLabel.setJustificationType(juce::Justification::centredLeft);
    nameLabel.setSize(static_cast<int>(cardWidth * 0.85), 18);
    nameLabel.setInterceptsMouseClicks(false, false);
    nameLabel.setColour(juce::Label::textColourId, SarvikLookAndFeelImpl::getThemeTextColour());

    addAndMakeVisible(nameLabel);
    addAndMakeVisible(renameButton);
    addAndMakeVisible(deleteButton);
    renameButton.setSize(28, 28);
    deleteButton.setSize(28, 28);
    deleteButton.onClick = [this] { showDeleteConfirmation(); };
    renameButton.onClick = [this] { showRenameDialog(); };

    // A model without a picture still gets an empty component, so the index in pictures matches
    // the index in models and the other pictures keep their places.
    for (Sarvik::Model::Value const model : models)
    {
        juce::Image const picture = smallPictureOf(model);
        auto* const component = pictures.add(new juce::ImageComponent(juce::String()));
        if (picture.isValid())
            component->setImage(picture);
        component->setInterceptsMouseClicks(false, false);
        component->setSize(pictureSize, pictureSize);
        addAndMakeVisible(component);
    }
    // Comes last because the size change runs resized(), which places the label, the buttons and
    // the pictures. Pictures added after it would stay unplaced until the next resize.
    setSize(cardWidth, cardHeight);
}

PedalboardProgramSelectorTableItem::~PedalboardProgramSelectorTableItem() = default;

void PedalboardProgramSelectorTableItem::actionListenerCallback(juce::String const&) {}

void PedalboardProgramSelectorTableItem::paint(juce::Graphics& g)
{
    // Asks for the mouse position instead of keeping a hover flag: moving onto one of the buttons
    // sends the card a mouseExit(), yet the background stays bright because the pointer is still
    // within the bounds.
    bool const over = getLocalBounds().contains(getMouseXYRelative());
    g.setColour(over ? SarvikLookAndFeelImpl::getThemeBackgroundColourBrighter()
                     : SarvikLookAndFeelImpl::getThemeBackgroundColour());
    // Leaves a margin of 5 % on each side, which forms the gap between neighbouring cards: a card
    // 200 wide is filled from 10 to 190.
    int const dx = juce::jmax(0, static_cast<int>(0.05 * getWidth()));
    int const dy = juce::jmax(0, static_cast<int>(0.05 * getHeight()));
    auto const area = getLocalBounds().reduced(dx, dy);
    g.fillRoundedRectangle(area.toFloat(), 8.0f);
}

void PedalboardProgramSelectorTableItem::resized()
{
    // All positions below are in the card's reference size, which the resize helper was built
    // with, and not in its current size.
    int const W = cardWidth;
    int const H = cardHeight;
    int const textY = static_cast<int>(H * 0.87);
    resizeHelper.setCenter(nameLabel, static_cast<int>(W * 0.5), textY);
    resizeHelper.resizeLabelFont(nameLabel, 14.0f);
    // The centres of the two buttons are 32 apart and each is 28 wide, which leaves 4 between
    // them.
    resizeHelper.setCenter(renameButton, static_cast<int>(W * 0.895 - 32), textY);
    resizeHelper.setCenter(deleteButton, static_cast<int>(W * 0.895), textY);
    int const count = pictures.size();
    // Four columns share the middle 90 % of the width. For W = 400 the step is 90, and the centres
    // lie at 65, 155, 245 and 335.
    double const step = W * 0.9 * 0.25;
    for (int i = 0; i < count; ++i)
    {
        // Up to four pictures form one row at half height. With more, the first four move up by 50
        // and the rest go 34 below the middle, so the rows are 84 apart and pictures of 80 don't
        // touch. Of six pictures, index 5 gets k = 1, the second column of the lower row.
        int const k = count <= picturesPerRow ? i : i % picturesPerRow;
        int const x = static_cast<int>(W * 0.05 + step * k + step / 2);
        int const y = count <= picturesPerRow ? H / 2 : (i < picturesPerRow ? H / 2 - 50 : H / 2 + 34);
        resizeHelper.setCenter(*pictures[i], x, y);
    }
}

void PedalboardProgramSelectorTableItem::mouseEnter(juce::MouseEvent const&)
{
    nameLabel.setColour(juce::Label::textColourId, SarvikLookAndFeelImpl::getThemePrimaryColour());
    repaint();
}

void PedalboardProgramSelectorTableItem::mouseExit(juce::MouseEvent const&)
{
    nameLabel.setColour(juce::Label::textColourId, SarvikLookAndFeelImpl::getThemeTextColour());
    repaint();
}

void PedalboardProgramSelectorTableItem::mouseUp(juce::MouseEvent const& e)
{
    // The release point decides, so a press that is dragged off the card before the release loads
    // nothing. The message is delivered asynchronously, after this handler has returned.
    if (getLocalBounds().contains(e.getEventRelativeTo(this).getPosition()))
        sendActionMessage(messageFor(row, column));
}

void PedalboardProgramSelectorTableItem::showDeleteConfirmation()
{
    juce::AudioProcessorEditor* const editor = application.getActiveEditor();
    if (editor == nullptr)
        return;
    // The card may be rebuilt while the box is open: the callback keeps what it needs by value.
    juce::Component::SafePointer<PedalboardProgramSelectorTableItem> card(this);
    SarvikAudioApplication* const app = &application;
    auto const type = slotType;
    juce::String const programName = name;
    AlertHelper::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Delete preset",
                                 "Preset named '" + programName + "' will be deleted.\nDo you wish to continue?",
                                 "Delete", "Cancel", editor,
                                 juce::ModalCallbackFunction::create([card, app, type, programName](int result) {
                                     // Result 1 is the "Delete" button; any other way of ending
                                     // the box leaves the program alone.
                                     if (result != 1)
                                         return;
                                     // The deletion goes through the application and the copied
                                     // name, so it still happens when the card has been replaced
                                     // meanwhile. The card is needed just for the message below.
                                     Tavrel::Result const deleted =
                                         app->controller.deleteModuleBlockProgramBySlotType(type, toStore(programName));
                                     if (deleted.failed())
                                         PedalboardProgramDialogs::showError(*app, deleted.message.toJuceString());
                                     // Sent after a refusal too, so the grid is read again and
                                     // shows what is really stored.
                                     if (card != nullptr)
                                         card->sendActionMessage(getUpdatedMessage());
                                 }));
}

void PedalboardProgramSelectorTableItem::showRenameDialog()
{
    juce::AudioProcessorEditor* const editor = application.getActiveEditor();
    if (editor == nullptr)
        return;
    auto* const field = new juce::TextEditor(juce::String());
    field->setFont(SarvikLookAndFeel::getInstance().getAlertWindowFont().withHeight(13.0f));
    field->setJustification(juce::Justification::centredLeft);
    field->setSize(220, 32);
    field->setText(name, false);
    auto* const body = new AlertHelper::CustomComponentsContainer();
    body->addCustomComponent(field, "Preset name", false);

    juce::Component::SafePointer<PedalboardProgramSelectorTableItem> card(this);
    // Safe pointers turn null when their component is deleted. The card can be rebuilt, the field
    // can go with its box and the editor window can be closed, all before the callback runs.
    juce::Component::SafePointer<juce::TextEditor> text(field);
    juce::Component::SafePointer<juce::AudioProcessorEditor> liveEditor(editor);
    SarvikAudioApplication* const app = &application;
    auto const type = slotType;
    juce::String const oldName = name;
    AlertHelper::showOkCancelBoxWithCustomComponent(
        juce::MessageBoxIconType::QuestionIcon, "Rename Preset", {}, "Rename", "Cancel", body, editor,
        juce::ModalCallbackFunction::create([card, text, liveEditor, app, type, oldName](int result) {
            // Without the field there is no name to read, and without the editor there is no
            // window to show an answer over.
            if (result != 1 || liveEditor == nullptr || text == nullptr)
                return;
            juce::String const typed = text->getText();
            // Trimming serves this test alone; the name is passed on as typed. A name of three
            // spaces counts as empty.
            if (typed.trim().isEmpty())
            {
                AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error",
                                            "Preset name cannot be empty.", "Close", liveEditor.getComponent());
                return;
            }
            // Tested before the rename so that the user gets a message with the name and the
            // section in it. This return and the one above send no update message, because nothing
            // has changed on disk.
            if (app->controller.hasModuleBlockProgramWithName(type, toStore(typed)))
            {
                AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Preset already exists",
                                            "A preset named '" + typed + "' already exists for the "
                                                + PedalboardProgramDialogs::sectionName(type)
                                                + " section.\nPlease enter a different name.",
                                            "Close", liveEditor.getComponent());
                return;
            }
            // The store confines the name to its folder; what it refuses is shown, and the file
            // keeps its name.
            Tavrel::Result const renamed =
                app->controller.renameModuleBlockProgramBySlotType(type, toStore(oldName), toStore(typed), false);
            if (renamed.failed())
                PedalboardProgramDialogs::showError(*app, renamed.message.toJuceString());
            // As after a delete, the list reloads whether the controller agreed or not, and the
            // new name moves to its sorted place.
            if (card != nullptr)
                card->sendActionMessage(getUpdatedMessage());
        }),
        &editor->getLookAndFeel());
}

// The comparator ----------------------------------------------------------------------------------

int PedalboardProgramSelectorTableListBox::DataEntry::NameComparator::compare(DataEntry const& a,
                                                                              DataEntry const& b) const
{
    // Case is ignored for the order alone: "Lead" and "lead" compare as 0 here, while equals()
    // still treats them as two programs.
    return a.name.compareIgnoreCase(b.name);
}

bool PedalboardProgramSelectorTableListBox::DataEntry::NameComparator::equals(DataEntry const& a,
                                                                              DataEntry const& b) const
{
    return a.slotType == b.slotType && a.name == b.name;
}

// The list ----------------------------------------------------------------------------------------

PedalboardProgramSelectorTableListBox::PedalboardProgramSelectorTableListBox(SarvikAudioApplication& app,
                                                                             Sarvik::Slot::Type::Value type,
                                                                             ModelSelectorLayout const& l)
    : juce::TableListBox("PedalboardProgramSelectorTableListBox", this),
      application(app),
      slotType(type),
      layout(l),
      resizeHelper(this, l.getGridWidth(), l.getGridHeight())
{
    SelectorGrid::setUpColumns(*this, layout);
    loadData();
    // The size change runs resized(), which lays out the columns, so they have to be set up before
    // this line.
    setSize(resizeHelper.getReferenceWidth(), resizeHelper.getReferenceHeight());
}

PedalboardProgramSelectorTableListBox::~PedalboardProgramSelectorTableListBox()
{
    // The object is its own table model. Its entries are destroyed before the TableListBox base
    // is, so the base is detached first and can't ask for rows or cells that are gone.
    setModel(nullptr);
}

void PedalboardProgramSelectorTableListBox::loadData()
{
    ++loadCount;
    entries.clearQuick();
    auto& controller = application.controller;
    Tavrel::Array<DataEntry> found(16);
    // The models are read for every stored program, also for those the filter then drops, so the
    // cost of a reload depends on the number of saved programs and not on the number shown.
    for (Tavrel::String const& stored : controller.getModuleBlockProgramNamesBySlotType(slotType))
        found.add(DataEntry{slotType, controller.getModelsInModuleBlockProgramBySlotType(slotType, stored),
                            stored.toJuceString()});
    // The sort takes the index of the last element, not a count, so lists of fewer than two
    // programs skip it; an empty one would give -1.
    if (found.size() >= 2)
        found.sort(DataEntry::NameComparator::getInstance(), 0, found.size() - 1, sortingConfig.ascending);
    // Filtering after the sort keeps the order without sorting again. An empty filter lets every
    // program through, and the filter "lead" keeps "My Lead". The tag filters play no part here.
    for (int i = 0; i < found.size(); ++i)
        if (textFilter.isEmpty() || found[i].name.containsIgnoreCase(textFilter))
            entries.add(found[i]);
}

void PedalboardProgramSelectorTableListBox::reloadAndRefresh()
{
    // The order matters: updateContent() makes the table ask for the row count and the cards,
    // which come from the new entries. With loadData() alone the old cards would stay, and a click
    // on one would load whichever program now has its position.
    loadData();
    updateContent();
    repaint();
}

void PedalboardProgramSelectorTableListBox::setTextFilter(juce::String const& text)
{
    textFilter = text.trim();
    reloadAndRefresh();
}

void PedalboardProgramSelectorTableListBox::setSortingConfig(SortingConfig config)
{
    sortingConfig = config;
    reloadAndRefresh();
}

void PedalboardProgramSelectorTableListBox::addTagFilter(juce::String const& tag)
{
    if (SelectorGrid::addTag(tagFilters, tag))
        reloadAndRefresh();
}

void PedalboardProgramSelectorTableListBox::removeTagFilter(juce::String const& tag)
{
    if (SelectorGrid::removeTag(tagFilters, tag))
        reloadAndRefresh();
}

juce::StringArray PedalboardProgramSelectorTableListBox::getNames() const
{
    juce::StringArray names;
    for (DataEntry const& entry : entries)
        names.add(entry.name);
    return names;
}

PedalboardProgramSelectorTableItem* PedalboardProgramSelectorTableListBox::getCard(int index)
{
    int const columns = layout.getColumns();
    if (index < 0 || index >= entries.size())
        return nullptr;
    // The reverse of the count in selectModel(), with column ids from 1: in three columns, index 5
    // is row 1, column 3. The table makes components for the rows in view, so a program scrolled
    // out of sight can give null.
    return dynamic_cast<PedalboardProgramSelectorTableItem*>(getCellComponent(index % columns + 1, index / columns));
}

bool PedalboardProgramSelectorTableListBox::selectItemIfOnlyOneAvailable()
{
    if (entries.size() != 1)
        return false;
    // The single entry sits in the first cell. The true returned below means that a load was
    // tried; selectModel() reports a refusal itself.
    selectModel(0, 1);
    return true;
}

void PedalboardProgramSelectorTableListBox::selectModel(int row, int column)
{
    int const columns = layout.getColumns();
    if (row < 0 || column < 1 || column > columns)
        return;
    // Counts cells from 1, row by row: with three columns, row 2 and column 1 give 7, which is
    // entries[6]. The 64-bit product keeps a very large row from overflowing before the range
    // check.
    std::int64_t const n = static_cast<std::int64_t>(row) * columns + column;
    if (n < 1 || n > entries.size())
        return;
    juce::String const name = entries[static_cast<int>(n - 1)].name;
    Tavrel::Result const loaded = application.controller.loadModuleBlockProgramBySlotType(slotType, toStore(name));
    if (loaded.failed())
    {
        // The controller changed no slot; the panel stays open on what the disk holds now.
        PedalboardProgramDialogs::showError(application, loaded.message.toJuceString());
        reloadAndRefresh();
        return;
    }
    // Delivered asynchronously, so the panel closes after this call has returned and not in the
    // middle of the click that caused it.
    sendChangeMessage();
}

int PedalboardProgramSelectorTableListBox::getNumRows()
{
    // Counts rows of cards, not programs: seven programs in three columns need three rows, the
    // last one partly filled.
    return SelectorGrid::rowsFor(entries.size(), layout.getColumns());
}

// The model interface demands this method and paintCell(), but the cards paint themselves.
void PedalboardProgramSelectorTableListBox::paintRowBackground(juce::Graphics&, int, int, int, bool) {}

void PedalboardProgramSelectorTableListBox::paintCell(juce::Graphics&, int, int, int, int, bool) {}

juce::Component* PedalboardProgramSelectorTableListBox::refreshComponentForCell(int row, int column, bool,
                                                                                juce::Component* existing)
{
    if (entries.isEmpty())
        return existing;
    std::int64_t const n = static_cast<std::int64_t>(row) * layout.getColumns() + column;
    // The table hands over the component that the cell has now and owns the one returned, so a
    // component that isn't returned has to be deleted here. The list stops listening to the card
    // first.
    if (auto* card = dynamic_cast<PedalboardProgramSelectorTableItem*>(existing))
        card->removeActionListener(this);
    // A card isn't reused: its row, column, name and models are constant, so a changed entry needs
    // a new card.
    delete existing;
    // Cells behind the last program stay empty. With seven programs in three columns, row 2 has a
    // card in column 1, while columns 2 and 3 give 8 and 9 and get none.
    if (n < 1 || n > entries.size())
        return nullptr;
    DataEntry const& entry = entries.getReference(static_cast<int>(n - 1));
    // The card keeps its own name and models, so it doesn't depend on the entry after a later
    // reload has replaced it.
    auto* const card = new PedalboardProgramSelectorTableItem(row, column, application, slotType, entry.models,
                                                              entry.name, layout.getCardWidth(), layout.rowHeight);
    card->addActionListener(this);
    return card;
}

void PedalboardProgramSelectorTableListBox::cellClicked(int row, int column, juce::MouseEvent const&)
{
    // Cards take their own mouse events and report through actionListenerCallback(). A click on a
    // cell without a card fails the range check in selectModel() and does nothing.
    selectModel(row, column);
}

void PedalboardProgramSelectorTableListBox::backgroundClicked(juce::MouseEvent const&)
{
    // The same message as after a successful load, so a listener can't tell the two apart and
    // closes on both.
    sendChangeMessage();
}

void PedalboardProgramSelectorTableListBox::actionListenerCallback(juce::String const& message)
{
    juce::String const clicked(PedalboardProgramSelectorTableItem::getClickedPrefix());
    // The "#" belongs to the test, so the prefix has to end there and a longer name that starts
    // alike doesn't match.
    if (message.startsWith(clicked + "#"))
    {
        int row = 0, column = 0;
        if (!SelectorGrid::parseCellMessage(message, clicked, row, column))
            return;
        // A click that arrives once the list is hidden (the selector closed meanwhile) is dropped.
        if (!isVisible())
            return;
        selectModel(row, column);
    }
    else if (message.startsWith(PedalboardProgramSelectorTableItem::getUpdatedMessage()))
    {
        // This deletes the card that sent the message. That works because action messages are
        // delivered later, when the card's own code is no longer running.
        reloadAndRefresh();
    }
}

void PedalboardProgramSelectorTableListBox::resized()
{
    // The base class places its header and rows first; then the columns are fitted to the current
    // ratio between actual and reference size.
    juce::TableListBox::resized();
    SelectorGrid::layOutColumns(*this, layout, resizeHelper.getRatio());
}

// Replaces the base class's paint, which would fill the list with its background colour, so the
// panel's own background shows between the cards.
void PedalboardProgramSelectorTableListBox::paint(juce::Graphics&) {}

void PedalboardProgramSelectorTableListBox::paintOverChildren(juce::Graphics& g)
{
    // Painted after the children, so the fades lie on top of the cards.
    SelectorGrid::paintEdgeFades(g, *this);
}

void PedalboardProgramSelectorTableListBox::visibilityChanged()
{
    juce::TableListBox::visibilityChanged();
    // Showing the list picks up programs saved, renamed or removed elsewhere since the last time.
    // Hiding it reads nothing and leaves the entries as they are.
    if (isVisible())
        reloadAndRefresh();
}
