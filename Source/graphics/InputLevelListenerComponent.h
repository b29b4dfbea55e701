#pragma once

#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SarvikAudioApplication;

/** The input calibration pop-up ("InputLevelListenerView", 520 × 640 reference units), owned and
    toggled by the footer. Hidden when built. For now it holds no controls: its layout and idle
    do nothing. */
class InputLevelListenerComponent : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int referenceWidth = 520;
    static constexpr int referenceHeight = 640;

    explicit InputLevelListenerComponent(SarvikAudioApplication& application);
    ~InputLevelListenerComponent() override;

    void paint(juce::Graphics&) override;
    void onIdle() override;
    void onResize() override;
};
