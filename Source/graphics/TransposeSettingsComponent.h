#pragma once

#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SarvikAudioApplication;

/** The transpose settings pop-up (798 × 360 reference units), owned by the footer as a hidden
    child that no control shows. For now it holds no controls: its layout and idle do nothing. */
class TransposeSettingsComponent : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int referenceWidth = 798;
    static constexpr int referenceHeight = 360;

    explicit TransposeSettingsComponent(SarvikAudioApplication& application);
    ~TransposeSettingsComponent() override;

    void paint(juce::Graphics&) override;
    void onIdle() override;
    void onResize() override;
};
