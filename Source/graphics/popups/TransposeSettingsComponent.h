#pragma once

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/BasePopupComponent.h"
#include "Source/graphics/popups/IdleSynchronizer.h"
#include "tavrel_core/text/String.h"

/** The transpose settings pop-up ("TransposeSettingsView", 798 × 360 reference units): the
    algorithm and the shift mode (continuous or semitone steps) of the application's transposers,
    written as the session values "TransposerAlgorithm" and "TransposerSemitoneMode". A text
    explains the quality and latency codes of the algorithm names. The position (before or after
    the chain) has a selector that is kept in step but never shown.

    The footer owns it as a hidden child that no control shows. Each tick while it shows it reads
    the session values back into the selectors, except into a selector whose choice the user has
    made and the selector has not yet delivered. A stored algorithm the selector does not offer
    leaves it showing nothing. Message thread only. */
class TransposeSettingsComponent : public BasePopupComponent
{
public:
    static constexpr int referenceWidth = 798;
    static constexpr int referenceHeight = 360;

    explicit TransposeSettingsComponent(SarvikAudioApplication& application);
    ~TransposeSettingsComponent() override;

    void onIdle() override;
    void onResize() override;

    // The controls, for the tests.
    IconButton& getCloseButton() noexcept { return closeButton; }
    juce::ComboBox& getAlgorithmSelector() noexcept { return algorithmSelector; }
    juce::ComboBox& getShiftModeSelector() noexcept { return shiftModeSelector; }
    juce::ComboBox& getPositionSelector() noexcept { return positionSelector; }
    juce::Label& getDescription() noexcept { return description; }

private:
    static bool boolOf(Tavrel::Variant const& value);

    Tavrel::String const algorithmKey;
    Tavrel::String const semitoneModeKey;
    Tavrel::String const positionKey;
    IdleSynchronizer synchronizer;
    juce::Label title;
    IconButton closeButton;
    juce::Label description;
    juce::Label algorithmLabel;
    juce::ComboBox algorithmSelector;
    juce::Label shiftModeLabel;
    juce::ComboBox shiftModeSelector;
    juce::Label positionLabel;
    juce::ComboBox positionSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TransposeSettingsComponent)
};
