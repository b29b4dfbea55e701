#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/graphics/KobalIconButtons.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The looper's render dialog: output folder, file name, sample rate and region, checked before
    the looper project is rendered to a stereo 24-bit WAV through the application's looper job
    runner. Modal while shown, with a dimmer over the rest of its parent (the owner needs to give
    it a parent). It asks before replacing a file; the engine renders into a scratch file and
    renames it over the target only when complete, so a failed render keeps the old file. While
    any looper job runs, Render is disabled and a click on it starts nothing. */
class RenderOptionsComponent : public juce::Component,
                               public juce::Button::Listener,
                               public juce::ComboBox::Listener,
                               private LooperJobRunner::Listener
{
public:
    RenderOptionsComponent(KobalAudioProcessor& engine, LooperJobRunner& jobs);
    ~RenderOptionsComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void visibilityChanged() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox*) override {}

    /** Outlines the empty fields and the combo boxes without a choice in red (the others in their
        usual outline colour); true when every field is set. */
    bool validateFields();

    /** The file name typed, confined to the folder: the name followed by ".wav" (always appended),
        or an error message when the name is refused (a path separator, "." or "..", a leading
        "~", a control character). */
    static juce::Result checkFileName(juce::String const& name);

    /** Where Open starts: the user's documents folder until a folder is chosen, then the folder
        chosen last (for every dialog of the process; not saved). */
    static juce::File& lastUsedFolder();

    /** The file Render would write: the folder field's folder, the name field's text + ".wav". */
    juce::File getTarget() const;

    KobalUI::ButtonClose closeButton;

private:
    void looperJobStateChanged(LooperJobRunner&) override;
    void renderClicked();
    void openFolderClicked();
    void startRender(juce::File const& target);
    void showError(juce::String const& message);
    void outline(juce::Component& control, bool failed);

    KobalAudioProcessor& engine;
    LooperJobRunner& jobs;
    KobalUI::BackgroundDimmer dimmer;

public:
    // The dialog's controls, named after themselves.
    juce::TextButton buttonRender;
    juce::Label labelTitle;
    juce::ComboBox comboBoxSamplingRate;
    juce::Label labelSampleRate;
    juce::Label labelRegion;
    juce::ComboBox comboBoxExportRegion;
    juce::Label labelFolder;
    juce::TextEditor textEditorFolder;
    juce::TextButton buttonOpenFolder;
    juce::Label labelFile;
    juce::TextEditor textEditorFile;
    juce::Label labelExtension;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RenderOptionsComponent)
};
