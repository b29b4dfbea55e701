/*
 * Sets up a pop-up that hides itself on construction, so an owner has to make it visible; its
 * empty paint override leaves the background undrawn.
 */
#include "Source/graphics/TransposeSettingsComponent.h"

#include "Source/SarvikAudioApplication.h"

TransposeSettingsComponent::TransposeSettingsComponent(SarvikAudioApplication& application)
    : AudioApplicationEditor(application, "TransposeSettingsView")
{
    setVisible(false);
    setReferenceSize(referenceWidth, referenceHeight);
}

TransposeSettingsComponent::~TransposeSettingsComponent() = default;

void TransposeSettingsComponent::paint(juce::Graphics&) {}
void TransposeSettingsComponent::onIdle() {}
void TransposeSettingsComponent::onResize() {}
