/*
 * Shows the preset manager's questions and alerts through AlertHelper. The box methods share one
 * path: fetch the active editor, answer 0 if there is none, otherwise pass the editor as parent
 * and source of the look-and-feel, with the answer wrapped as a JUCE modal callback. The button's
 * number reaches the manager unchanged.
 */
#include "Source/SarvikPresetManagerDialogs.h"

namespace
{
juce::MessageBoxIconType iconType(SarvikPresetManager::Dialogs::Icon icon)
{
    return icon == SarvikPresetManager::Dialogs::Icon::Warning ? juce::MessageBoxIconType::WarningIcon
                                                               : juce::MessageBoxIconType::QuestionIcon;
}

// The modal manager takes ownership of the callback created here and deletes it after use. An
// empty answer is allowed and simply ignored.
juce::ModalComponentManager::Callback* callbackFor(SarvikPresetManager::Dialogs::Answer answer)
{
    return juce::ModalCallbackFunction::create([answer = std::move(answer)](int result) {
        if (answer)
            answer(result);
    });
}
} // namespace

// The processor is held by reference and must outlive this object. It is asked anew for each box,
// because editors come and go.
SarvikPresetManagerAlerts::SarvikPresetManagerAlerts(juce::AudioProcessor& processor)
    : activeEditor([&processor] { return processor.getActiveEditor(); })
{}

SarvikPresetManagerAlerts::SarvikPresetManagerAlerts(EditorSource editor) : activeEditor(std::move(editor)) {}

// The watch is tied to the editor active at this moment. Its SafePointer turns null when that
// editor is deleted, and an editor opened later does not make it true again. If there is no editor
// now, it is false from the start.
SarvikPresetManager::Dialogs::EditorWatch SarvikPresetManagerAlerts::watchEditor()
{
    juce::Component::SafePointer<juce::AudioProcessorEditor> const editor(activeEditor());
    return [editor] { return editor != nullptr; };
}

void SarvikPresetManagerAlerts::showMessageBox(Icon icon, juce::String const& title, juce::String const& message,
                                               juce::String const& button, Answer answer)
{
    juce::AudioProcessorEditor* const editor = activeEditor();
    if (editor == nullptr)
    {
        if (answer)
            answer(0);
        return;
    }
    AlertHelper::showMessageBox(iconType(icon), title, message, button, editor, callbackFor(std::move(answer)),
                                &editor->getLookAndFeel());
}

void SarvikPresetManagerAlerts::showOkCancelBox(Icon icon, juce::String const& title, juce::String const& message,
                                                juce::String const& ok, juce::String const& cancel, Answer answer)
{
    juce::AudioProcessorEditor* const editor = activeEditor();
    if (editor == nullptr)
    {
        if (answer)
            answer(0);
        return;
    }
    AlertHelper::showOkCancelBox(iconType(icon), title, message, ok, cancel, editor, callbackFor(std::move(answer)),
                                 &editor->getLookAndFeel());
}

void SarvikPresetManagerAlerts::showYesNoCancelBox(Icon icon, juce::String const& title, juce::String const& message,
                                                   juce::String const& yes, juce::String const& no,
                                                   juce::String const& cancel, Answer answer)
{
    juce::AudioProcessorEditor* const editor = activeEditor();
    if (editor == nullptr)
    {
        if (answer)
            answer(0);
        return;
    }
    AlertHelper::showYesNoCancelBox(iconType(icon), title, message, yes, no, cancel, editor,
                                    callbackFor(std::move(answer)), &editor->getLookAndFeel());
}

// Ownership of the body goes to AlertHelper through release(). Without an editor it stays here and
// is deleted with its fields, but only after the answer has run, so the caller's pointers into it
// still hold during that call.
void SarvikPresetManagerAlerts::showOkCancelBoxWithCustomComponent(
    Icon icon, juce::String const& title, juce::String const& message, juce::String const& ok,
    juce::String const& cancel, std::unique_ptr<AlertHelper::CustomComponentsContainer> body, Answer answer)
{
    juce::AudioProcessorEditor* const editor = activeEditor();
    if (editor == nullptr)
    {
        if (answer)
            answer(0);
        return;
    }
    AlertHelper::showOkCancelBoxWithCustomComponent(iconType(icon), title, message, ok, cancel, body.release(), editor,
                                                    callbackFor(std::move(answer)), &editor->getLookAndFeel());
}
