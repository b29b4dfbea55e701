/*
 * Fills a table with clickable model cards and puts the chosen model into one slot of the rig. The
 * list turns the catalogue into an XML element holding one child per offered model, sorted and
 * then filtered, and a child's index decides its grid cell. The table asks for a card per cell; a
 * released card sends a text message naming its row and column, which the list parses and looks up
 * in the current data. The chosen model is checked again, inserted through the controller and
 * followed by a change message. Filter, order and slot setters rebuild the data before refreshing
 * the table.
 */
#include "Source/graphics/popups/ModelSelectorTableListBox.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/SelectorGrid.h"
#include "tavrel_core/containers/Array.h"

namespace
{
using Model = Sarvik::Model;

constexpr float hoverAlpha = 1.0f;
constexpr float restingAlpha = 0.8f;
constexpr juce::uint32 white = 0xFFFFFFFF;
} // namespace

// The card ----------------------------------------------------------------------------------------

juce::String ModelSelectorTableItem::messageFor(int row, int column)
{
    return SelectorGrid::cellMessage(getMessagePrefix(), row, column);
}

// A model without a descriptor gives a card with empty labels instead of failing.
ModelSelectorTableItem::ModelSelectorTableItem(int r, int c, Sarvik::Model::Value m, int w, int h)
    : row(r),
      column(c),
      cardWidth(w),
      cardHeight(h),
      model(m),
      resizeHelper(this, w, h)
{
    Model::Descriptor const* const descriptor = Model::getDescriptor(model);
    nameLabel.setText(descriptor != nullptr ? descriptor->getName() : juce::String(), juce::dontSendNotification);
    nameLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(19.0f));
    nameLabel.setJustificationType(juce::Justification::centredTop);
    nameLabel.setSize(cardWidth, 36);
    // The label lets the mouse through, so hovering over or clicking the text counts as hovering
    // over or clicking the card.
    nameLabel.setInterceptsMouseClicks(false, true);

    descriptionLabel.setText(descriptor != nullptr ? descriptor->getDescription() : juce::String(),
                             juce::dontSendNotification);
    descriptionLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(16.0f));
    descriptionLabel.setJustificationType(juce::Justification::centredTop);
    descriptionLabel.setSize(cardWidth, static_cast<int>(cardHeight * 0.25));
    descriptionLabel.setInterceptsMouseClicks(false, true);

    setLabelColour(juce::Colour(white));
    addAndMakeVisible(nameLabel);
    addAndMakeVisible(descriptionLabel);
    // Comes last because setting the size runs resized(), which positions and scales the finished
    // labels.
    setSize(cardWidth, cardHeight);
}

// Scales with the card's current size: at 400 by 240 the area starts at x = 50 and is 300 wide and
// 180 high.
juce::Rectangle<float> ModelSelectorTableItem::getPictureArea() const
{
    auto const w = static_cast<float>(getWidth());
    auto const h = static_cast<float>(getHeight());
    return {(w - 0.75f * w) / 2.0f, 0.0f, 0.75f * w, 0.75f * h};
}

void ModelSelectorTableItem::paint(juce::Graphics& g)
{
    // Draws nothing unless there is a descriptor, an image supplier and a valid image; the labels
    // are child components and still show.
    Model::Descriptor const* const descriptor = Model::getDescriptor(model);
    if (descriptor == nullptr)
        return;
    auto const supplier = descriptor->getBackgroundImageSupplier();
    if (!supplier)
        return;
    juce::Image const picture = supplier();
    if (!picture.isValid())
        return;
    // JUCE images share their pixels when copied by value, so the alpha is changed on a deep copy.
    // Otherwise the supplier's picture would fade further with each repaint.
    juce::Image copy = picture.createCopy();
    // An image without an alpha channel has nothing for multiplyAllAlphas to scale, so it is
    // converted first.
    if (!copy.hasAlphaChannel())
        copy = copy.convertedToFormat(juce::Image::ARGB);
    copy.multiplyAllAlphas(isMouseOver(false) ? hoverAlpha : restingAlpha);
    g.drawImage(copy, getPictureArea(), juce::RectanglePlacement(juce::RectanglePlacement::centred));
}

void ModelSelectorTableItem::resized()
{
    // Positions are given in reference units and scaled by the helper: for a card 240 high, the
    // name sits at y = 168 and the description at y = 196.
    resizeHelper.setPosition(nameLabel, 0, static_cast<int>(cardHeight * 0.7));
    resizeHelper.setPosition(descriptionLabel, 0, static_cast<int>(cardHeight * 0.7 + 28));
    resizeHelper.resizeLabelFont(nameLabel, 19.0f);
    resizeHelper.resizeLabelFont(descriptionLabel, 16.0f);
}

void ModelSelectorTableItem::setLabelColour(juce::Colour colour)
{
    nameLabel.setColour(juce::Label::textColourId, colour);
    descriptionLabel.setColour(juce::Label::textColourId, colour);
}

void ModelSelectorTableItem::mouseEnter(juce::MouseEvent const&)
{
    setLabelColour(SarvikLookAndFeelImpl::getThemePrimaryColour());
    // Changing the label colours does not redraw the picture, whose opacity depends on the hover
    // state in paint().
    repaint();
}

void ModelSelectorTableItem::mouseExit(juce::MouseEvent const&)
{
    setLabelColour(juce::Colour(white));
    repaint();
}

// The message carries the cell, not the model. JUCE delivers it later from the message loop, so a
// selection that rebuilds the grid does not delete the card inside its own mouse handler.
void ModelSelectorTableItem::mouseUp(juce::MouseEvent const&)
{
    // The release of a press that began here counts wherever the pointer is by now.
    sendActionMessage(messageFor(row, column));
}

// The comparators ---------------------------------------------------------------------------------

int ModelSelectorTableListBox::DataEntry::SinceVersionComparator::compare(DataEntry const& a, DataEntry const& b) const
{
    // Versions compare as text, character by character, so "1.10" comes before "1.9".
    int const byVersion = a.sinceVersion.compareIgnoreCase(b.sinceVersion);
    if (byVersion != 0)
        return byVersion;
    // The name order is negated so that a descending sort, the default, lists the names within one
    // version from A to Z.
    return -a.name.compareIgnoreCase(b.name);
}

int ModelSelectorTableListBox::DataEntry::NameComparator::compare(DataEntry const& a, DataEntry const& b) const
{
    return a.name.compareIgnoreCase(b.name);
}

// The list ----------------------------------------------------------------------------------------

std::uint64_t ModelSelectorTableListBox::getTypeBitOfSlot(int slot) noexcept
{
    if (!Sarvik::Slot::isValid(slot))
        return 0;
    return Model::TypeBit::of(Sarvik::Slot::getType(slot));
}

// Takes plain integers so that an unchecked value can be tested; the range check must come before
// fromId, and the null check before the descriptor is used. Both loadData() and selectModel() rely
// on this test.
bool ModelSelectorTableListBox::isPlaceable(SarvikAudioApplication& application, int model, int slot)
{
    if (!Model::isValid(model))
        return false;
    auto const value = Model::fromId(model);
    Model::Descriptor const* const descriptor = Model::getDescriptor(value);
    std::uint64_t const bit = getTypeBitOfSlot(slot);
    return descriptor != nullptr && bit != 0 && descriptor->isAvailable() && descriptor->getType().hasAny(bit)
           && application.controller.isModuleRegistered(value);
}

ModelSelectorTableListBox::ModelSelectorTableListBox(SarvikAudioApplication& app, Sarvik::Slot::Value s,
                                                     ModelSelectorLayout const& l)
    : juce::TableListBox("ModelSelectorTableListBox", this),
      data(std::make_unique<juce::XmlElement>("models")),
      application(app),
      slot(s),
      layout(l),
      resizeHelper(this, l.getGridWidth(), l.getGridHeight())
{
    SelectorGrid::setUpColumns(*this, layout);
    // Needs the slot, layout and sort order set by now; the data is then ready before setSize()
    // triggers the first layout.
    loadData();
    setSize(resizeHelper.getReferenceWidth(), resizeHelper.getReferenceHeight());
}

ModelSelectorTableListBox::~ModelSelectorTableListBox()
{
    // The cards go with the table; they must not call back into a half-destroyed list.
    setModel(nullptr);
}

// Works in two passes: collect and sort the placeable models, then copy those that pass the
// filters. Filtering afterwards keeps the sorted order. Callers that need the table to follow use
// reloadAndRefresh().
void ModelSelectorTableListBox::loadData()
{
    ++loadCount;
    data = std::make_unique<juce::XmlElement>("models");

    Tavrel::Array<DataEntry> entries(16);
    for (int v = 0; v < Model::count; ++v)
    {
        if (!isPlaceable(application, v, slot))
            continue;
        auto const model = Model::fromId(v);
        Model::Descriptor const* const descriptor = Model::getDescriptor(model);
        entries.add(DataEntry{model, descriptor->getName(), descriptor->getSinceVersion()});
    }

    // The sort takes the first and last index inclusively, so an empty list would give the range 0
    // to -1.
    if (entries.size() >= 2)
    {
        if (sortingConfig.criterion == SortingConfig::BySinceVersion)
            entries.sort(DataEntry::SinceVersionComparator::getInstance(), 0, entries.size() - 1,
                         sortingConfig.ascending);
        else
            entries.sort(DataEntry::NameComparator::getInstance(), 0, entries.size() - 1, sortingConfig.ascending);
    }

    for (int i = 0; i < entries.size(); ++i)
    {
        DataEntry const& entry = entries[i];
        Model::Descriptor const* const descriptor = Model::getDescriptor(entry.model);
        // One matching tag is enough, but a model must pass both the tag filter and the text
        // filter when both are set.
        if (!tagFilters.isEmpty() && !descriptor->hasAnyTag(tagFilters))
            continue;
        if (textFilter.isNotEmpty() && !descriptor->hasTag(textFilter)
            && !descriptor->getName().containsIgnoreCase(textFilter)
            && !descriptor->getDescription().containsIgnoreCase(textFilter))
            continue;
        // Only the texts are stored; cards and selectModel() get the model back from its name.
        auto* const element = data->createNewChildElement("model");
        element->setAttribute("name", descriptor->getName());
        element->setAttribute("description", descriptor->getDescription());
    }
}

// The data must be rebuilt first, because updateContent() asks for the row count and the cards,
// which are read from it.
void ModelSelectorTableListBox::reloadAndRefresh()
{
    loadData();
    updateContent();
    repaint();
}

void ModelSelectorTableListBox::setSlotId(Sarvik::Slot::Value newSlot)
{
    slot = newSlot;
    reloadAndRefresh();
}

void ModelSelectorTableListBox::setTextFilter(juce::String const& text)
{
    textFilter = text.trim();
    reloadAndRefresh();
}

void ModelSelectorTableListBox::setSortingConfig(SortingConfig config)
{
    sortingConfig = config;
    reloadAndRefresh();
}

void ModelSelectorTableListBox::addTagFilter(juce::String const& tag)
{
    // A tag that is already present changes nothing, so the rebuild of data and cards is skipped.
    if (SelectorGrid::addTag(tagFilters, tag))
        reloadAndRefresh();
}

void ModelSelectorTableListBox::removeTagFilter(juce::String const& tag)
{
    if (SelectorGrid::removeTag(tagFilters, tag))
        reloadAndRefresh();
}

juce::StringArray ModelSelectorTableListBox::getOfferedNames() const
{
    juce::StringArray names;
    for (auto* element : data->getChildIterator())
        names.add(element->getStringAttribute("name"));
    return names;
}

int ModelSelectorTableListBox::getNumOffered() const
{
    return data->getNumChildElements();
}

// Column ids start at 1: with 4 columns, row 2 and column 3 give index 2 * 4 + 3 - 1 = 10. The
// 64-bit product cannot overflow for a large row, and unfilled cells of the last row yield null.
juce::XmlElement const* ModelSelectorTableListBox::elementAt(int row, int column) const
{
    int const columns = layout.getColumns();
    if (row < 0 || column < 1 || column > columns)
        return nullptr;
    std::int64_t const index = static_cast<std::int64_t>(row) * columns + column - 1;
    if (index >= data->getNumChildElements())
        return nullptr;
    return data->getChildElement(static_cast<int>(index));
}

bool ModelSelectorTableListBox::selectItemIfOnlyOneAvailable()
{
    if (getNumOffered() != 1)
        return false;
    // Row 0, column id 1 is the cell of the first and only element.
    selectModel(0, 1);
    return true;
}

void ModelSelectorTableListBox::selectModel(int row, int column)
{
    juce::XmlElement const* const element = elementAt(row, column);
    if (element == nullptr)
        return;
    juce::String const name = element->getStringAttribute("name");
    // The data only ever holds catalogue names, but the name is the model's identity: an unknown
    // one must not fall back to the catalogue's first model.
    if (!Model::hasOneNamed(name))
        return;
    auto const model = Model::fromName(name);
    // Checked again because a model's registration may have changed since the data was loaded.
    if (!isPlaceable(application, model, slot))
        return;
    // Insertion comes before the message, so listeners find the slot already updated.
    application.controller.insertModule(model, static_cast<int>(slot), nullptr);
    sendChangeMessage();
}

int ModelSelectorTableListBox::getNumRows()
{
    return SelectorGrid::rowsFor(getNumOffered(), layout.getColumns());
}

// The table model requires this and paintCell(), but the card components do all the drawing.
void ModelSelectorTableListBox::paintRowBackground(juce::Graphics&, int, int, int, bool) {}

void ModelSelectorTableListBox::paintCell(juce::Graphics&, int, int, int, int, bool) {}

// The table hands over ownership of the existing component, so it must be deleted or returned. It
// is replaced each time, since a card's row, column and model are fixed at construction. Null
// leaves the cell empty.
juce::Component* ModelSelectorTableListBox::refreshComponentForCell(int row, int column, bool,
                                                                    juce::Component* existing)
{
    if (auto* card = dynamic_cast<ModelSelectorTableItem*>(existing))
        card->removeActionListener(this);
    delete existing;
    juce::XmlElement const* const element = elementAt(row, column);
    if (element == nullptr)
        return nullptr;
    auto* const card = new ModelSelectorTableItem(row, column, Model::fromName(element->getStringAttribute("name")),
                                                  layout.getCardWidth(), layout.rowHeight);
    card->addActionListener(this);
    return card;
}

void ModelSelectorTableListBox::cellClicked(int row, int column, juce::MouseEvent const&)
{
    selectModel(row, column);
}

void ModelSelectorTableListBox::backgroundClicked(juce::MouseEvent const&)
{
    // Sends the same message as a selection, so a listener cannot tell from it whether a model was
    // placed.
    sendChangeMessage();
}

void ModelSelectorTableListBox::actionListenerCallback(juce::String const& message)
{
    int row = 0, column = 0;
    if (!SelectorGrid::parseCellMessage(message, ModelSelectorTableItem::getMessagePrefix(), row, column))
        return;
    // A click that arrives once the list is hidden (the selector closed meanwhile) is dropped.
    if (!isVisible())
        return;
    selectModel(row, column);
}

void ModelSelectorTableListBox::resized()
{
    juce::TableListBox::resized();
    // Column widths follow the current scale, so they are laid out again after the base class has
    // handled the new size.
    SelectorGrid::layOutColumns(*this, layout, resizeHelper.getRatio());
}

// Left empty to keep the list box from filling its background, so whatever lies behind the grid
// shows between the cards.
void ModelSelectorTableListBox::paint(juce::Graphics&) {}

// Drawn here rather than in paint() so that the fades lie on top of the cards.
void ModelSelectorTableListBox::paintOverChildren(juce::Graphics& g)
{
    SelectorGrid::paintEdgeFades(g, *this);
}

void ModelSelectorTableListBox::visibilityChanged()
{
    juce::TableListBox::visibilityChanged();
    // Reloads on showing only, picking up changes in registration made while the list was hidden.
    if (isVisible())
        reloadAndRefresh();
}
