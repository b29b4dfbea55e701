#pragma once

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/BasePopupComponent.h"
#include "tavrel_core/text/String.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/widgets/Meters.h"

#include <array>

/** The input calibration pop-up ("InputLevelListenerView", 520 × 640 reference units), owned and
    toggled by the footer.

    The user picks the pickup class (single coil, humbucker or P90, modern humbucker) and strums:
    while the pop-up shows, every new maximum of the application's held raw input peak sets the
    session value "InputLevel" so that this peak, through the input gain, lands on the class's
    target. Each opening and each pickup click start the peak memory from 0, so the first strum
    after them always calibrates and later ones only when louder. The knob and the dB read-out
    show "InputLevel" (display only), the bar the input level after the gain.

    Message thread only; the held peak is a relaxed atomic the audio thread raises. */
class InputLevelListenerComponent : public BasePopupComponent
{
public:
    static constexpr int referenceWidth = 520;
    static constexpr int referenceHeight = 640;
    /** Pickup types: 1 "Low", 2 "Medium", 3 "High". */
    static constexpr int numPickups = 3;
    static constexpr int defaultPickup = 2;

    explicit InputLevelListenerComponent(SarvikAudioApplication& application);
    ~InputLevelListenerComponent() override;

    /** The target peak (linear) of a pickup type: 0.5, 1.0, 2.0; 1.0 for any other type. */
    static float targetPeakOf(int pickup) noexcept;
    /** The "InputLevel" that brings `peak` to the pickup's target through the input gain:
        (20 log10(target / peak) − 6 + 12) / 24, limited to 0 … 1. False, and `level` untouched,
        for a peak that is not a finite number above 0. */
    static bool calibratedLevel(int pickup, float peak, double& level) noexcept;
    /** The read-out's text for an "InputLevel": 24 x − 12 with one decimal and " dB". */
    static juce::String levelText(float inputLevel);

    int getPickup() const noexcept { return pickup; }
    float getHighestPeak() const noexcept { return highestPeak; }

    void paint(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;
    void onVisibilityChanged() override;

    // The controls, for the tests.
    IconButton& getCloseButton() noexcept { return closeButton; }
    juce::TextButton& getPickupButton(int pickupType) noexcept;
    FilmStripKnob& getLevelKnob() noexcept { return levelKnob; }
    juce::Label& getLevelLabel() noexcept { return levelLabel; }
    VectorHorizontalMeter& getInputMeter() noexcept { return inputMeter; }

private:
    void choosePickup(int pickupType);
    void forgetPeaks();
    float storedLevel() const;

    Tavrel::String const inputLevelKey;
    juce::Label title;
    IconButton closeButton;
    VectorHorizontalMeter inputMeter;
    std::array<juce::TextButton, numPickups> pickupButtons;
    FilmStripKnob levelKnob;
    juce::Label levelLabel;
    juce::Label stepNumbers;
    juce::Label instructions;
    std::array<juce::Label, numPickups> pickupLabels;

    int pickup = defaultPickup;
    float highestPeak = 0.0f;
    float lastShownDb = -200.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InputLevelListenerComponent)
};
