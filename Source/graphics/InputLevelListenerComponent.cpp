/*
 * Builds the pop-up hidden at its fixed reference size and gives painting, idling and resizing
 * empty bodies, so these three hooks have no effect when the editor framework runs them.
 */
#include "Source/graphics/InputLevelListenerComponent.h"

#include "Source/SarvikAudioApplication.h"

InputLevelListenerComponent::InputLevelListenerComponent(SarvikAudioApplication& application)
    : AudioApplicationEditor(application, "InputLevelListenerView")
{
    setVisible(false);
    setReferenceSize(referenceWidth, referenceHeight);
}

InputLevelListenerComponent::~InputLevelListenerComponent() = default;

void InputLevelListenerComponent::paint(juce::Graphics&) {}
void InputLevelListenerComponent::onIdle() {}
void InputLevelListenerComponent::onResize() {}
