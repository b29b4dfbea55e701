#include "Source/graphics/popups/PedalboardProgramSelectorComponent.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

namespace
{
constexpr float closeIconScale = 0.75f;
constexpr int tagsPerRow = 8;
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

    searchField.setSize(280, 32);
    searchField.setColour(IconTextEditor::leadingIconFocusedColourId, SarvikLookAndFeelImpl::getThemePrimaryColour());
    searchField.setTextToShowWhenEmpty("Find a pedalboard...", SarvikLookAndFeelImpl::getThemeTextColourDarker());
    searchField.onTextChange = [this] { programList.setTextFilter(searchField.getText()); };
    searchField.onReturnKey = [this] { programList.selectItemIfOnlyOneAvailable(); };
    searchField.onEscapeKey = [this] { closeSelector(); };
    searchField.addKeyListener(this);
    searchField.setExplicitFocusOrder(1);

    for (juce::String const& tag : layout.tags)
    {
        auto* const button = tagButtons.add(new juce::TextButton(tag));
        button->setSize(100, 32);
        button->getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded, true);
        button->setClickingTogglesState(true);
        button->setToggleState(false, juce::dontSendNotification);
        button->onClick = [this, button] { tagButtonClicked(*button); };
        addAndMakeVisible(button);
    }

    searchLabel.setText("SEARCH", juce::dontSendNotification);
    searchLabel.setSize(80, 24);
    searchLabel.setJustificationType(juce::Justification::centred);
    searchLabel.setAccessible(false);
    noResultsLabel.setText("No results found for the specified criteria", juce::dontSendNotification);
    noResultsLabel.setSize(layout.getGridWidth(), 48);
    noResultsLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontItalic().withHeight(14.0f));
    noResultsLabel.setJustificationType(juce::Justification::centred);

    programList.addChangeListener(this);
    if (auto* viewport = programList.getViewport())
        viewport->setScrollBarsShown(true, false);

    addAndMakeVisible(closeButton);
    addAndMakeVisible(searchField);
    addChildComponent(programList);
    addChildComponent(noResultsLabel);
    addAndMakeVisible(searchLabel);

    closeButton.setTitle("Close model selector");
    searchField.setTitle("Search model");

    setReferenceSize(layout.width, layout.getPanelHeight());
}

PedalboardProgramSelectorComponent::~PedalboardProgramSelectorComponent()
{
    programList.removeChangeListener(this);
    searchField.removeKeyListener(this);
}

void PedalboardProgramSelectorComponent::closeSelector()
{
    if (!isVisible() && !isCurrentlyModal(false))
        return;
    if (isCurrentlyModal(false))
        exitModalState(0);
    setVisible(false);
    ++closings;
    sendChangeMessage();
}

void PedalboardProgramSelectorComponent::tagButtonClicked(juce::TextButton& button)
{
    if (button.getToggleState())
        programList.addTagFilter(button.getButtonText());
    else
        programList.removeTagFilter(button.getButtonText());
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
    helper->setCenter(closeButton, W - 24, 24);
    helper->setCenter(searchField, 216, 50);
    helper->setCenter(searchLabel, 216, 20);
    helper->resizeLabelFont(searchLabel, 11.0f);
    int const count = tagButtons.size();
    for (int i = 0; i < count; ++i)
    {
        int const y = count <= tagsPerRow ? 50 : (i < tagsPerRow ? 30 : 70);
        helper->setCenter(*tagButtons[i], 444 + 110 * (i % tagsPerRow), y);
    }
    helper->setPosition(programList, 0, layout.top);
    helper->setCenter(noResultsLabel, layout.getGridWidth() / 2, 140);
}

void PedalboardProgramSelectorComponent::onIdle()
{
    noResultsLabel.setVisible(programList.getNumRows() == 0);
}

void PedalboardProgramSelectorComponent::visibilityChanged()
{
    bool const visible = isVisible();
    if (visible && isShowing())
    {
        searchField.grabKeyboardFocus();
        if (searchField.getTotalNumChars() > 0)
            searchField.selectAll();
    }
    programList.setVisible(visible);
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
