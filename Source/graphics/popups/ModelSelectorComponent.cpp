/*
 * Runs the panel in which the user picks a model for one slot. The search text, the tag buttons
 * and the sort button all act on modelList, which reports a choice with a change message; the
 * drop-down is a second way to choose and inserts the model itself. The ways out, by choice, close
 * button, Escape or a click outside, end in closeSelector(), which hides the panel and then tells
 * the panel's own listeners.
 */
#include "Source/graphics/popups/ModelSelectorComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/SelectorGrid.h"
#include "Source/graphics/resources/BinaryResources.h"

namespace
{
using Model = Sarvik::Model;
using SortingConfig = ModelSelectorTableListBox::SortingConfig;

constexpr float closeIconScale = 0.75f;

juce::String sortButtonText(int criterion)
{
    return criterion == SortingConfig::BySinceVersion ? "Latest" : "A-Z";
}
} // namespace

ModelSelectorComponent::ModelSelectorComponent(SarvikAudioApplication& app, Sarvik::Slot::Value slot,
                                               ModelSelectorLayout const& l)
    : AudioApplicationEditor(app, "ModelSelectorView"),
      application(app),
      layout(l),
      closeButton(BinaryResources::getImage("IconClose.png"), closeIconScale, {}),
      searchField(BinaryResources::createDrawable("IconSearch.svg").get(),
                  BinaryResources::createDrawable("IconReset.svg").get(), {}),
      dropDown({}),
      modelList(app, slot, l)
{
    closeButton.setSize(28, 28);
    closeButton.addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
    closeButton.onClick = [this] { closeSelector(); };

    SelectorGrid::setUpSearchField(searchField, "Find a model...");
    searchField.onTextChange = [this] { modelList.setTextFilter(searchField.getText()); };
    searchField.onReturnKey = [this] { modelList.selectItemIfOnlyOneAvailable(); };
    searchField.onEscapeKey = [this] { closeSelector(); };
    // Brings the field's key presses to the two-argument keyPressed(), where Down opens the
    // drop-down.
    searchField.addKeyListener(this);

    dropDown.setSize(400, 32);
    dropDown.addListener(this);
    // Fills the list when the box calls back, so it matches the search text and slot of that
    // moment.
    dropDown.clickCallback = [this] { refillDropDown(); };

    SelectorGrid::addTagButtons(*this, tagButtons, layout.tags,
                                [this](juce::TextButton& button) { tagButtonClicked(button); });

    // The button names the order in use, not the one a click switches to.
    sortButton.setButtonText(sortButtonText(modelList.getSortingConfig().criterion));
    sortButton.setSize(80, 32);
    sortButton.onClick = [this] { flipSortOrder(); };

    for (auto [label, text] : {std::pair{&searchLabel, "SEARCH"}, std::pair{&sortLabel, "SORT"}})
    {
        label->setText(text, juce::dontSendNotification);
        label->setSize(80, 24);
        label->setJustificationType(juce::Justification::centred);
        // The captions are hidden from screen readers; the controls they belong to get titles of
        // their own below.
        label->setAccessible(false);
    }
    int const gridWidth = layout.getGridWidth();
    SelectorGrid::setUpNoResultsLabel(noResultsLabel, gridWidth);
    disclaimerLabel.setText("Disclaimer: All product names and trademarks are the property of their respective owners",
                            juce::dontSendNotification);
    disclaimerLabel.setSize(gridWidth, 36);
    disclaimerLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontItalic().withHeight(10.0f));
    disclaimerLabel.setJustificationType(juce::Justification::centred);
    disclaimerLabel.setAlpha(0.7f);

    modelList.addChangeListener(this);
    if (auto* viewport = modelList.getViewport())
        viewport->setScrollBarsShown(true, false);

    addAndMakeVisible(closeButton);
    addAndMakeVisible(searchField);
    addChildComponent(modelList);
    addChildComponent(dropDown);
    addChildComponent(noResultsLabel);
    addAndMakeVisible(disclaimerLabel);
    addAndMakeVisible(sortButton);
    addAndMakeVisible(searchLabel);
    addAndMakeVisible(sortLabel);

    closeButton.setTitle("Close model selector");
    searchField.setTitle("Search model");
    sortButton.setTitle("Sort by");

    setReferenceSize(layout.width, layout.getPanelHeight());
}

ModelSelectorComponent::~ModelSelectorComponent()
{
    modelList.removeChangeListener(this);
    searchField.removeKeyListener(this);
    dropDown.removeListener(this);
    dropDown.clickCallback = nullptr;
}

void ModelSelectorComponent::setSlotId(Sarvik::Slot::Value slot)
{
    modelList.setSlotId(slot);
}

void ModelSelectorComponent::closeSelector()
{
    // A false from hidePanel() stops here, so one closing counts once and sends one message even
    // if Escape arrives both through the close button and through a key handler.
    if (!SelectorGrid::hidePanel(*this))
        return;
    ++closings;
    sendChangeMessage();
}

void ModelSelectorComponent::tagButtonClicked(juce::TextButton& button)
{
    SelectorGrid::applyTagButton(modelList, button);
}

void ModelSelectorComponent::flipSortOrder()
{
    int const current = modelList.getSortingConfig().criterion;
    SortingConfig next;
    next.criterion = current == SortingConfig::ByName ? SortingConfig::BySinceVersion : SortingConfig::ByName;
    // From ByName the next order is BySinceVersion descending, newest first; from BySinceVersion
    // it is ByName ascending.
    next.ascending = current != SortingConfig::ByName;
    modelList.setSortingConfig(next);
    sortButton.setButtonText(sortButtonText(next.criterion));
}

void ModelSelectorComponent::refillDropDown()
{
    // Silent, since a notification would come back to comboBoxChanged() as if the user had chosen.
    dropDown.clear(juce::dontSendNotification);
    int const slot = static_cast<int>(modelList.getSlotId());
    juce::String const text = searchField.getText().trim();
    juce::StringArray names;
    for (int v = 0; v < Model::count; ++v)
    {
        // Ids that cannot go into this slot are dropped before their descriptor is read.
        if (!ModelSelectorTableListBox::isPlaceable(application, v, slot))
            continue;
        Model::Descriptor const* const descriptor = Model::getDescriptor(Model::fromId(v));
        // An empty text keeps all placeable models. Otherwise one match is enough, in a tag, the
        // name or the description: "dist" finds a name such as "Distortion" regardless of case.
        if (text.isNotEmpty() && !descriptor->hasTag(text) && !descriptor->getName().containsIgnoreCase(text)
            && !descriptor->getDescription().containsIgnoreCase(text))
            continue;
        names.add(descriptor->getName());
    }
    names.sort(true);
    // Sorting leaves only names, so fromName() finds the model again, which needs names to be
    // unique. The offset moves model 0 off item id 0, which a ComboBox keeps for no selection;
    // comboBoxChanged() subtracts it.
    for (juce::String const& name : names)
        dropDown.addItem(name, static_cast<int>(Model::fromName(name)) + dropDownIdOffset);
}

void ModelSelectorComponent::comboBoxChanged(juce::ComboBox* comboBox)
{
    // ComboBox reports changes asynchronously by default, so one may arrive after the panel was
    // hidden; it is ignored then.
    if (comboBox != &dropDown || !isVisible())
        return;
    int const model = dropDown.getSelectedId() - dropDownIdOffset;
    int const slot = static_cast<int>(modelList.getSlotId());
    // An id that names no registered catalogue model for this slot does nothing.
    if (!ModelSelectorTableListBox::isPlaceable(application, model, slot))
        return;
    application.controller.insertModule(Model::fromId(model), slot, nullptr);
    closeSelector();
}

void ModelSelectorComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &modelList)
        closeSelector();
}

bool ModelSelectorComponent::keyPressed(juce::KeyPress const& key)
{
    // Escape that reaches the panel itself (the keyboard focus is elsewhere in it, or nowhere):
    // the close button's shortcut follows the key's state and may fire as well; the panel closes
    // once either way.
    if (key != juce::KeyPress(juce::KeyPress::escapeKey) || !isVisible())
        return false;
    closeSelector();
    return true;
}

// JUCE asks key listeners before the component itself. True marks Down as used, so the text field
// does not act on it; other keys go on to the field.
bool ModelSelectorComponent::keyPressed(juce::KeyPress const& key, juce::Component* originatingComponent)
{
    if (originatingComponent != &searchField || key != juce::KeyPress(juce::KeyPress::downKey))
        return false;
    dropDown.showPopup();
    return true;
}

void ModelSelectorComponent::onResize()
{
    auto* const helper = getResizeHelper();
    if (helper == nullptr)
        return;
    // The sort controls mirror the search controls, 216 from the right edge against 216 from the
    // left, so a width of 900 puts the sort button at 684.
    int const W = layout.width;
    helper->setCenter(closeButton, W - 24, 24);
    helper->setCenter(searchField, 216, 50);
    helper->setCenter(dropDown, 216, 50);
    helper->setCenter(searchLabel, 216, 20);
    helper->resizeLabelFont(searchLabel, 11.0f);
    helper->setCenter(sortButton, W - 216, 50);
    helper->setCenter(sortLabel, W - 216, 20);
    helper->resizeLabelFont(sortLabel, 11.0f);
    SelectorGrid::placeTagButtons(*helper, tagButtons);
    helper->setPosition(modelList, 0, layout.top);
    helper->setCenter(noResultsLabel, layout.getGridWidth() / 2, 140);
    helper->setPosition(disclaimerLabel, 0, layout.top + layout.getGridHeight() + 16);
    helper->resizeLabelFont(disclaimerLabel, 14.0f);
}

void ModelSelectorComponent::onIdle()
{
    // Checked on each idle call rather than after each filter, tag or slot change, so no cause of
    // an empty list needs its own update.
    noResultsLabel.setVisible(modelList.getNumRows() == 0);
}

void ModelSelectorComponent::visibilityChanged()
{
    SelectorGrid::panelVisibilityChanged(*this, searchField, modelList);
}

void ModelSelectorComponent::inputAttemptWhenModal()
{
    // JUCE calls this when the user clicks elsewhere while the panel is modal.
    closeSelector();
}

void ModelSelectorComponent::paint(juce::Graphics& g)
{
    g.fillAll(SarvikLookAndFeelImpl::getThemeBackgroundColourDarker());
}

void ModelSelectorComponent::paintOverChildren(juce::Graphics&) {}
