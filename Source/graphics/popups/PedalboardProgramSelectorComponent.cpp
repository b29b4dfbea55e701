/*
 * Wires the search field, the close button, the tag buttons and the program list of the panel
 * together and places them. Typed text goes to the list as its filter, and Return asks the list to
 * load a lone match. The list answers with a change message, which changeListenerCallback() turns
 * into closeSelector(), and that sends the panel's own change message on to its listeners. The
 * close button, Escape and a click outside the modal panel end in the same method.
 */
#include "Source/graphics/popups/PedalboardProgramSelectorComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/popups/SelectorGrid.h"
#include "Source/graphics/resources/BinaryResources.h"

namespace
{
constexpr float closeIconScale = 0.75f;
} // namespace

PedalboardProgramSelectorComponent::PedalboardProgramSelectorComponent(SarvikAudioApplication& app,
                                                                       Sarvik::Slot::Type::Value slotType,
                                                                       ModelSelectorLayout const& l)
    : AudioApplicationEditor(app, "PedalboardProgramSelectorView"),
      application(app),
      layout(l),
      closeButton(BinaryResources::getImage("IconClose.png"), closeIconScale, {}),
      searchField(BinaryResources::createDrawable("IconSearch.svg").get(),
                  BinaryResources::createDrawable("IconReset.svg").get(), {}),
      programList(app, slotType, l)
{
    closeButton.setSize(28, 28);
    closeButton.addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
    closeButton.onClick = [this] { closeSelector(); };

    SelectorGrid::setUpSearchField(searchField, "Find a pedalboard...");
    searchField.onTextChange = [this] { programList.setTextFilter(searchField.getText()); };
    searchField.onReturnKey = [this] { programList.selectItemIfOnlyOneAvailable(); };
    searchField.onEscapeKey = [this] { closeSelector(); };
    searchField.addKeyListener(this);

    SelectorGrid::addTagButtons(*this, tagButtons, layout.tags,
                                [this](juce::TextButton& button) { tagButtonClicked(button); });

    searchLabel.setText("SEARCH", juce::dontSendNotification);
    searchLabel.setSize(80, 24);
    searchLabel.setJustificationType(juce::Justification::centred);
    searchLabel.setAccessible(false);
    SelectorGrid::setUpNoResultsLabel(noResultsLabel, layout.getGridWidth());

    programList.addChangeListener(this);
    if (auto* viewport = programList.getViewport())
        viewport->setScrollBarsShown(true, false);

    addAndMakeVisible(closeButton);
    addAndMakeVisible(searchField);
    // The list and the label start hidden: onIdle() decides about the label, and the list reads
    // the programs again when it becomes visible.
    addChildComponent(programList);
    addChildComponent(noResultsLabel);
    addAndMakeVisible(searchLabel);

    closeButton.setTitle("Close model selector");
    searchField.setTitle("Search model");

    setReferenceSize(layout.width, layout.getPanelHeight());
}

PedalboardProgramSelectorComponent::~PedalboardProgramSelectorComponent()
{
    // The list and the field are members, destroyed after this body, so this object is unhooked
    // from them while they still exist.
    programList.removeChangeListener(this);
    searchField.removeKeyListener(this);
}

void PedalboardProgramSelectorComponent::closeSelector()
{
    // A false result ends the call here, so a repeated request neither counts as a closing nor
    // notifies the owner twice.
    if (!SelectorGrid::hidePanel(*this))
        return;
    ++closings;
    sendChangeMessage();
}

void PedalboardProgramSelectorComponent::tagButtonClicked(juce::TextButton& button)
{
    SelectorGrid::applyTagButton(programList, button);
}

void PedalboardProgramSelectorComponent::comboBoxChanged(juce::ComboBox*) {}

void PedalboardProgramSelectorComponent::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &programList)
        closeSelector();
}

bool PedalboardProgramSelectorComponent::keyPressed(juce::KeyPress const&, juce::Component*)
{
    return false;
}

void PedalboardProgramSelectorComponent::onResize()
{
    auto* const helper = getResizeHelper();
    if (helper == nullptr)
        return;
    int const W = layout.width;
    // Positions are reference coordinates, hence the layout's width and not getWidth(). The button
    // is 28 wide, so a centre at W - 24 leaves 10 to the right edge.
    helper->setCenter(closeButton, W - 24, 24);
    helper->setCenter(searchField, 216, 50);
    helper->setCenter(searchLabel, 216, 20);
    helper->resizeLabelFont(searchLabel, 11.0f);
    SelectorGrid::placeTagButtons(*helper, tagButtons);
    helper->setPosition(programList, 0, layout.top);
    helper->setCenter(noResultsLabel, layout.getGridWidth() / 2, 140);
}

void PedalboardProgramSelectorComponent::onIdle()
{
    // Checked on each idle call, so a new filter, a rename or a delete needs no notification of
    // its own to show or hide the label.
    noResultsLabel.setVisible(programList.getNumRows() == 0);
}

void PedalboardProgramSelectorComponent::visibilityChanged()
{
    SelectorGrid::panelVisibilityChanged(*this, searchField, programList);
}

void PedalboardProgramSelectorComponent::inputAttemptWhenModal()
{
    closeSelector();
}

void PedalboardProgramSelectorComponent::paint(juce::Graphics& g)
{
    g.fillAll(SarvikLookAndFeelImpl::getThemeBackgroundColourDarker());
}

void PedalboardProgramSelectorComponent::paintOverChildren(juce::Graphics&) {}
