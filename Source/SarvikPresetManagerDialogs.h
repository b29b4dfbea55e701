#pragma once

#include "Source/SarvikPresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The preset manager's questions and alerts as AlertHelper boxes: modal, inside the processor's
    active editor and drawn with its look-and-feel, deleted when dismissed.

    Without an active editor no box is shown and the answer is 0 (Cancel) at once. A box whose
    editor is closed while it is open never answers (AlertHelper drops the answer with the box), and
    watchEditor tells the manager's callbacks whether the editor they were opened from still exists. */
class SarvikPresetManagerAlerts : public SarvikPresetManager::Dialogs
{
public:
    /** Gives the editor the boxes are shown in, or null. */
    using EditorSource = std::function<juce::AudioProcessorEditor*()>;

    /** In the processor's active editor. */
    explicit SarvikPresetManagerAlerts(juce::AudioProcessor& processor);
    explicit SarvikPresetManagerAlerts(EditorSource editor);

    EditorWatch watchEditor() override;
    void showMessageBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& button,
                        Answer answer) override;
    void showOkCancelBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& ok,
                         juce::String const& cancel, Answer answer) override;
    void showYesNoCancelBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& yes,
                            juce::String const& no, juce::String const& cancel, Answer answer) override;
    void showOkCancelBoxWithCustomComponent(Icon icon, juce::String const& title, juce::String const& message,
                                            juce::String const& ok, juce::String const& cancel,
                                            std::unique_ptr<AlertHelper::CustomComponentsContainer> body,
                                            Answer answer) override;

private:
    EditorSource activeEditor;
};
