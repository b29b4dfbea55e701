#pragma once

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/BasePopupComponent.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"
#include "tavrel_gui_basics/widgets/Meters.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The tempo and metronome pop-up ("TempoSettingsView", 400 × 300 reference units).

    The upper row sets the preset's tempo ("Preset BPM"): a value edited as text (double click),
    TAP, which derives the tempo from taps, and a lock ("TempoLocked" holds the tempo that was
    current when it was switched on, so preset changes keep it; locking without a preset tempo
    does nothing). The lower row drives the metronome: on/off ("MetronomeStatus"), the time
    signature as text ("MetronomeSignature", which the metronome may refuse) and the level
    ("MetronomeLevel").

    The window builds it hidden and toggles it; its tick idles the pop-up while it shows. Every
    tick refreshes the lock and the metronome switch from the session, so a switch made through a
    MIDI binding shows at once, and in the stand-alone holder the tempo value follows the play
    head. A beat indicator is built and kept up to date but not shown. Message thread only. */
class TempoSettingsComponent : public BasePopupComponent
{
public:
    /** The square TAP button: the common button body, its text at a size that fits the square
        (the common text button sizes its text by the height alone, which does not fit a square). */
    class TapButton : public TextButtonMidiAware
    {
    public:
        using TextButtonMidiAware::TextButtonMidiAware;
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

public:
    static constexpr int referenceWidth = 400;
    static constexpr int referenceHeight = 300;
    static constexpr double minimumTempo = 2.0;
    static constexpr double maximumTempo = 960.0;
    static constexpr double fallbackTempo = 120.0;

    TempoSettingsComponent(SarvikAudioApplication& application, juce::String const& name);
    ~TempoSettingsComponent() override;

    /** The tempo value's text applied as an edit applies it: a valid number (clamped to 2 … 960)
        is stored and the text kept; any other text stores 120 and shows "120.0". */
    void applyTempoText();
    /** The signature's text handed to the metronome; the field then shows the metronome's. */
    void applySignatureText();
    /** A TAP at the given time (ms), as a click makes one at the current time. */
    void tapAt(long long timeMs);

    /** The beat indicator's interval for a tempo (in quarter notes) and a signature's beat unit. */
    static double beatIntervalMillis(float tempo, int beatUnit);

    void onResize() override;
    void onVisibilityChanged() override;
    void onIdle() override;

    // The controls, for the tests.
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    IconButton& getCloseButton() noexcept { return closeButton; }
    TapButton& getTapButton() noexcept { return tapButton; }
    FilmStripIconButton& getMetronomeButton() noexcept { return metronomeButton; }
    FilmStripKnob& getLevelKnob() noexcept { return levelKnob; }
    FilmStripIconButton& getLockButton() noexcept { return lockButton; }
    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    juce::Label& getSignatureLabel() noexcept { return signatureLabel; }
    VectorMetronomePulse& getBeatIndicator() noexcept { return beatIndicator; }

private:
    void onLockClicked();
    void onMetronomeClicked();
    void storeTempo(double bpm);
    bool metronomeOn() const;
    /** In the stand-alone holder with its play head, the value shows the play head's tempo. */
    bool followsPlayHead() const;

    // The session keys the tick reads, made once.
    Tavrel::String const lockKey;
    Tavrel::String const statusKey;
    juce::Label titleLabel;
    IconButton closeButton;
    TapButton tapButton;
    FilmStripIconButton metronomeButton;
    FilmStripKnob levelKnob;
    FilmStripIconButton lockButton;
    juce::Label tempoCaption;
    juce::Label tempoLabel;
    juce::Label metronomeCaption;
    juce::Label signatureLabel;
    VectorMetronomePulse beatIndicator;
    double lastShownTempo = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TempoSettingsComponent)
};
