/*
 * Collects the settings for a render, checks them and hands the job to the runner. A click on
 * Render passes through the field, name, folder and overwrite checks in that order, and the first
 * that fails ends it; startRender then copies the region and rate into plain values for the
 * worker. Showing or hiding the dialog drives its modal state, the dimmer and the refilling of the
 * fields. Answers that come later, from the message box, the folder chooser or the job, reach the
 * dialog through safe pointers, since it may be gone by then.
 */
#include "Source/integrations/kobal/graphics/RenderOptionsComponent.h"

#include "Source/FileChooserService.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"

namespace
{
// Text and tooltip are translated here, so callers pass the untranslated strings; an empty tooltip
// sets none.
void setUpLabel(juce::Label& label, juce::String const& text, juce::String const& tooltip)
{
    label.setText(juce::translate(text), juce::dontSendNotification);
    if (tooltip.isNotEmpty())
        label.setTooltip(juce::translate(tooltip));
    label.setFont(juce::Font(15.0f, juce::Font::bold));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setEditable(false, false, false);
}

void setUpComboBox(juce::ComboBox& box, juce::String const& tooltip, juce::StringArray const& items)
{
    box.setTooltip(juce::translate(tooltip));
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected(juce::translate("Select..."));
    box.setTextWhenNoChoicesAvailable(juce::translate("(no choices)"));
    // Ids start at 1 because a JUCE combo box keeps 0 for "nothing selected". The items are added
    // as they come, so a caller translates those that need it.
    for (int i = 0; i < items.size(); ++i)
        box.addItem(items[i], i + 1);
}
} // namespace

// Returns a reference to one static folder, set up on the first call, so openFolderClicked can
// both read it and assign the new choice through it.
juce::File& RenderOptionsComponent::lastUsedFolder()
{
    static juce::File folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return folder;
}

RenderOptionsComponent::RenderOptionsComponent(KobalAudioProcessor& e, LooperJobRunner& j)
    : engine(e),
      jobs(j),
      buttonRender("buttonRender"),
      labelTitle("labelTitle"),
      comboBoxSamplingRate("comboBoxSamplingRate"),
      labelSampleRate("labelSampleRate"),
      labelRegion("labelRegion"),
      comboBoxExportRegion("comboBoxExportRegion"),
      labelFolder("labelFolder"),
      textEditorFolder("textEditorFolder"),
      buttonOpenFolder("buttonOpenFolder"),
      labelFile("labelFile"),
      textEditorFile("textEditorFile"),
      labelExtension("labelExtension")
{
    addAndMakeVisible(buttonRender);
    buttonRender.setButtonText(juce::translate("Render"));
    buttonRender.addListener(this);
    buttonRender.setBounds(160, 272, 150, 40);

    addAndMakeVisible(labelTitle);
    labelTitle.setText(juce::translate("Render Project"), juce::dontSendNotification);
    labelTitle.setFont(juce::Font(20.4f, juce::Font::bold));
    labelTitle.setJustificationType(juce::Justification::centred);
    labelTitle.setEditable(false, false, false);
    labelTitle.setBounds(8, 0, 464, 40);

    addAndMakeVisible(comboBoxSamplingRate);
    // These texts are data as well as labels: visibilityChanged compares them with the engine's
    // rate and startRender parses them, so they must stay plain whole numbers in hertz and
    // untranslated.
    setUpComboBox(comboBoxSamplingRate, "Sample Rate", {"44100", "48000", "88200", "96000"});
    comboBoxSamplingRate.addListener(this);
    comboBoxSamplingRate.setBounds(24, 216, 200, 32);

    addAndMakeVisible(labelSampleRate);
    setUpLabel(labelSampleRate, "Sample Rate", "Sample Rate");
    labelSampleRate.setBounds(24, 192, 150, 24);

    addAndMakeVisible(labelRegion);
    setUpLabel(labelRegion, "Exported Region", "Render region");
    labelRegion.setBounds(256, 192, 150, 24);

    addAndMakeVisible(comboBoxExportRegion);
    // The order matters: startRender takes index 1 as the time selection and treats the other
    // choice as the entire project.
    setUpComboBox(comboBoxExportRegion, "Export Region",
                  {juce::translate("Entire Project"), juce::translate("Time Selection")});
    comboBoxExportRegion.addListener(this);
    comboBoxExportRegion.setBounds(256, 216, 200, 32);

    addAndMakeVisible(labelFolder);
    setUpLabel(labelFolder, "Project Folder", "Project folder");
    labelFolder.setBounds(24, 56, 150, 24);

    addAndMakeVisible(textEditorFolder);
    textEditorFolder.setMultiLine(false);
    textEditorFolder.setReturnKeyStartsNewLine(false);
    textEditorFolder.setReadOnly(true);
    textEditorFolder.setScrollbarsShown(false);
    textEditorFolder.setCaretVisible(false);
    textEditorFolder.setPopupMenuEnabled(false);
    textEditorFolder.setBounds(24, 80, 376, 32);

    addAndMakeVisible(buttonOpenFolder);
    buttonOpenFolder.setButtonText(juce::translate("Open"));
    buttonOpenFolder.addListener(this);
    buttonOpenFolder.setBounds(408, 80, 48, 32);

    addAndMakeVisible(labelFile);
    setUpLabel(labelFile, "Render file name", "Render file name");
    labelFile.setBounds(23, 125, 150, 24);

    addAndMakeVisible(textEditorFile);
    textEditorFile.setMultiLine(false);
    textEditorFile.setReturnKeyStartsNewLine(false);
    textEditorFile.setReadOnly(false);
    textEditorFile.setScrollbarsShown(false);
    textEditorFile.setCaretVisible(true);
    textEditorFile.setPopupMenuEnabled(true);
    textEditorFile.setBounds(23, 149, 377, 32);

    addAndMakeVisible(labelExtension);
    setUpLabel(labelExtension, ".wav", {});
    labelExtension.setBounds(408, 153, 64, 24);

    // Both boxes get a choice before the dialog is first shown, so validateFields finds them set
    // even when the engine's rate is not in the list.
    comboBoxSamplingRate.setSelectedItemIndex(0, juce::dontSendNotification);
    comboBoxExportRegion.setSelectedItemIndex(0, juce::dontSendNotification);
    textEditorFolder.setText(juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName(), false);
    textEditorFile.setText(engine.projectName, false);

    addAndMakeVisible(closeButton);
    closeButton.addShortcut(juce::KeyPress(juce::KeyPress::escapeKey));
    // Closing just hides the dialog; visibilityChanged then ends the modal state and takes the
    // dimmer away. A running render is not touched.
    closeButton.onClick = [this] { setVisible(false); };

    // The layout is fixed and resized() is empty. The size has to be set before the close button
    // is placed, as its centre comes from the width: 480 - 20 = 460 across and 20 down, the middle
    // of the title.
    setSize(480, 330);
    closeButton.setSize(28, 28);
    closeButton.setCentrePosition(getWidth() - 20, labelTitle.getBounds().getCentreY());

    jobs.addListener(this);
    // Listeners hear of changes only, so a job that was already running when the dialog was made
    // has to be asked about here.
    buttonRender.setEnabled(!jobs.isBusy());
}

RenderOptionsComponent::~RenderOptionsComponent()
{
    // The runner keeps a plain pointer to the dialog, so it must outlive the dialog and must
    // forget it before the members go.
    jobs.removeListener(this);
    // The dimmer is a member of the dialog but a child of the dialog's parent, so it is taken out
    // of the parent separately.
    if (auto* parent = dimmer.getParentComponent())
        parent->removeChildComponent(&dimmer);
    // With false, the test also finds the dialog when another modal component, such as a message
    // box, is in front of it.
    if (isCurrentlyModal(false))
        exitModalState(0);
}

void RenderOptionsComponent::paint(juce::Graphics& g)
{
    g.setColour(getLookAndFeel().findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
}

// Two conditions are used on purpose: isShowing also needs the parents to be visible and on
// screen, while isVisible is the dialog's own flag. Made visible inside a hidden parent, the
// dialog refills its fields but does not become modal or dim anything.
void RenderOptionsComponent::visibilityChanged()
{
    if (isShowing())
    {
        // The last argument keeps JUCE from deleting the dialog when the modal state ends; its
        // owner keeps it and can show it again.
        enterModalState(true, nullptr, false);
        if (auto* parent = getParentComponent())
        {
            parent->addAndMakeVisible(dimmer);
            dimmer.setBounds(0, 0, parent->getWidth(), parent->getHeight());
            // Adding the dimmer puts it in front of its siblings, so it must be moved behind the
            // dialog or it would cover it.
            dimmer.toBehind(this);
        }
    }
    else
    {
        if (auto* parent = dimmer.getParentComponent())
            parent->removeChildComponent(&dimmer);
        if (isCurrentlyModal(false))
            exitModalState(0);
    }

    if (isVisible())
    {
        // The fraction is cut off to match the item texts: 48000.0 becomes "48000" and selects
        // index 1. A rate that is not in the list leaves the earlier choice standing.
        juce::String const rate(static_cast<int>(engine.sampleRate));
        for (int i = 0; i < comboBoxSamplingRate.getNumItems(); ++i)
            if (comboBoxSamplingRate.getItemText(i) == rate)
            {
                comboBoxSamplingRate.setSelectedItemIndex(i, juce::dontSendNotification);
                break;
            }
        // The name is taken from the project again each time, so a name typed before the dialog
        // was hidden is replaced.
        textEditorFile.setText(engine.projectName, false);
        if (isShowing())
            textEditorFile.grabKeyboardFocus();
    }
}

void RenderOptionsComponent::outline(juce::Component& control, bool failed)
{
    auto& laf = getLookAndFeel();
    // Text editors and combo boxes use different colour ids. An editor has a second one for its
    // focused outline, which must change too or the red would vanish while the user types in the
    // field.
    if (dynamic_cast<juce::TextEditor*>(&control) != nullptr)
    {
        control.setColour(juce::TextEditor::outlineColourId,
                          failed ? juce::Colours::red : laf.findColour(juce::TextEditor::outlineColourId));
        control.setColour(juce::TextEditor::focusedOutlineColourId,
                          failed ? juce::Colours::red : laf.findColour(juce::TextEditor::focusedOutlineColourId));
    }
    else
        control.setColour(juce::ComboBox::outlineColourId,
                          failed ? juce::Colours::red : laf.findColour(juce::ComboBox::outlineColourId));
    control.repaint();
}

bool RenderOptionsComponent::validateFields()
{
    // All four fields are tested before any is outlined, so one click marks every gap and clears
    // the marks of fields filled since. This looks for emptiness alone; the rules for the name and
    // folder follow in renderClicked.
    bool const folderOk = textEditorFolder.getText().isNotEmpty();
    bool const fileOk = textEditorFile.getText().isNotEmpty();
    bool const rateOk = comboBoxSamplingRate.getSelectedItemIndex() >= 0;
    bool const regionOk = comboBoxExportRegion.getSelectedItemIndex() >= 0;
    outline(textEditorFolder, !folderOk);
    outline(textEditorFile, !fileOk);
    outline(comboBoxSamplingRate, !rateOk);
    outline(comboBoxExportRegion, !regionOk);
    repaint();
    return folderOk && fileOk && rateOk && regionOk;
}

// The tests run in order and the first broken rule supplies the message. Both kinds of separator
// are refused on every platform.
juce::Result RenderOptionsComponent::checkFileName(juce::String const& name)
{
    auto const refuse = [&name](juce::String const& why) {
        return juce::Result::fail("The file name '" + name + "' cannot be used: " + why);
    };
    if (name.isEmpty())
        return refuse("it is empty.");
    if (name.containsAnyOf("/\\"))
        return refuse("it must not contain a path separator (/ or \\).");
    if (name == "." || name == "..")
        return refuse("it must not be \".\" or \"..\".");
    // Outside Windows, JUCE takes a path that begins with "~" as absolute, so getChildFile would
    // leave the chosen folder.
    if (name.startsWithChar('~'))
        return refuse("it must not begin with \"~\".");
    // A tab (0x09) or a delete (0x7f) is refused, while a space (0x20) passes.
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return refuse("it must not contain control characters.");
    return juce::Result::ok();
}

juce::File RenderOptionsComponent::getTarget() const
{
    return juce::File(textEditorFolder.getText()).getChildFile(textEditorFile.getText() + ".wav");
}

void RenderOptionsComponent::buttonClicked(juce::Button* button)
{
    if (button == &buttonRender)
        renderClicked();
    else if (button == &buttonOpenFolder)
        openFolderClicked();
}

void RenderOptionsComponent::showError(juce::String const& message)
{
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", message, "Close",
                                getParentComponent() != nullptr ? getParentComponent() : this);
}

void RenderOptionsComponent::renderClicked()
{
    // One looper job at a time: a click while one runs starts nothing.
    if (jobs.isBusy() || !validateFields())
        return;
    juce::String const name = textEditorFile.getText();
    juce::Result const nameCheck = checkFileName(name);
    if (nameCheck.failed())
    {
        outline(textEditorFile, true);
        showError(nameCheck.getErrorMessage());
        return;
    }
    juce::String const folderText = textEditorFolder.getText();
    juce::File const folder(folderText);
    // A folder that was removed after it was chosen is caught here, before a job is started.
    if (!juce::File::isAbsolutePath(folderText) || !folder.isDirectory())
    {
        outline(textEditorFolder, true);
        showError("The folder '" + folderText + "' does not exist. Choose the folder to render into with Open.");
        return;
    }
    // The extension is added whatever was typed: "take" gives "take.wav" and "take.wav" gives
    // "take.wav.wav".
    juce::File const target = folder.getChildFile(name + ".wav");
    if (target.existsAsFile())
    {
        // The box answers later, so the callback holds a safe pointer to the dialog and its own
        // copy of the target: the file that was asked about is the one replaced, even if the
        // fields have changed. Any result other than 1 starts nothing.
        juce::Component::SafePointer<RenderOptionsComponent> self(this);
        AlertHelper::showOkCancelBox(
            juce::MessageBoxIconType::QuestionIcon, "Warning",
            "A file named '" + target.getFileName() + "' already exists, do you wish to overwrite it?", "Overwrite",
            "Cancel", getParentComponent() != nullptr ? getParentComponent() : this,
            juce::ModalCallbackFunction::create([self, target](int result) {
                if (result == 1 && self != nullptr)
                    self->startRender(target);
            }));
        return;
    }
    startRender(target);
}

void RenderOptionsComponent::startRender(juce::File const& target)
{
    // The region and rate are read here, on the message thread; the worker gets plain values.
    int start = 0, end = -1;
    // For the entire project, start and end keep 0 and -1. For the time selection, the engine's
    // loop points are read once here, so moving them later does not change a render already
    // started.
    if (comboBoxExportRegion.getSelectedItemIndex() == 1)
    {
        start = engine.loopStartIndex.load();
        end = engine.loopEndIndex.load();
    }
    // The chosen text is parsed, so "48000" becomes 48000.0f; the listed rates are all exact in
    // single precision.
    float const rate = comboBoxSamplingRate.getText().getFloatValue();
    juce::Component::SafePointer<RenderOptionsComponent> self(this);
    // The work captures plain values and no dialog, so the dialog may close while the render runs.
    // The runner calls the second function on the message thread, where it may show the error.
    jobs.start(
        "render", [target, start, end, rate](KobalAudioProcessor& e) { return e.render(target, start, end, rate); },
        [self](juce::Result const& result) {
            if (result.failed() && self != nullptr)
                self->showError(result.getErrorMessage());
        });
}

void RenderOptionsComponent::openFolderClicked()
{
    juce::Component::SafePointer<RenderOptionsComponent> self(this);
    FileChooserService::get().browse(
        {"Select render folder...", lastUsedFolder(), {}, false, true}, *this, [self](juce::File const& chosen) {
            if (self == nullptr || chosen == juce::File())
                return;
            // A folder (a file, should a chooser give one, stands for its folder).
            juce::File const folder = chosen.isDirectory() ? chosen : chosen.getParentDirectory();
            self->textEditorFolder.setText(folder.getFullPathName(), false);
            lastUsedFolder() = folder;
            // A valid choice removes the red outline that an earlier failed check may have left.
            self->outline(self->textEditorFolder, false);
        });
}

// Called both when a job starts and when its result is back. The runner changes its state before
// telling its listeners, so isBusy already gives the new answer.
void RenderOptionsComponent::looperJobStateChanged(LooperJobRunner& runner)
{
    buttonRender.setEnabled(!runner.isBusy());
}
