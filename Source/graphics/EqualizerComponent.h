#pragma once

#include "Source/SarvikAudioApplication.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/ImageSlider.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <array>

/** The graphic equalizer page (module view 3, 1600 × 900 reference units): nine band faders with
    their frequency captions and dB read-outs, the MASTER level knob and the power switch, each
    bound straight to its host parameter (981 power, 982 to 990 the bands, 991 the master).

    The page keeps no value of its own: every idle tick reads the host parameters back into the
    controls, so automation, MIDI bindings and preset changes show within one tick; a value that
    is not finite shows as the low end. A value typed into a band read-out is written inside one
    host gesture, as a drag is. Message thread only. */
class EqualizerComponent : public Tavrel::juce_ext::AudioApplicationEditor, private juce::Label::Listener
{
public:
    static constexpr int numBands = 9;
    static constexpr int referenceWidth = 1600;
    static constexpr int referenceHeight = 900;
    /** The caption of each band, low to high. */
    static constexpr std::array<char const*, numBands> bandCaptions{"50Hz",   "100Hz",  "200Hz",  "400Hz", "800Hz",
                                                                    "1.6kHz", "3.2kHz", "6.4kHz", "8.0kHz"};
    /** The band faders' centres in reference units: x steps by 94 from 424. */
    static constexpr int bandCentreX(int band) { return 424 + 94 * band; }
    static constexpr int bandCentreY = 440;
    static constexpr int masterCentreX = 278;
    static constexpr int powerCentreX = referenceWidth - 278;

    EqualizerComponent(SarvikAudioApplication& application, juce::String const& name);
    ~EqualizerComponent() override;

    /** The dB read-outs' text and typing: -12 to +12 dB over the control's 0..1, one decimal. */
    static Tavrel::ParameterTextToValueMapper<double> decibelMapper();

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;

    // The controls, for the window and the tests.
    ImageSlider& getBandSlider(int band) { return bandSliders[static_cast<size_t>(band)]; }
    KnobListeningValueLabel& getBandValueLabel(int band) { return valueLabels[static_cast<size_t>(band)]; }
    juce::Label& getBandCaption(int band) { return captions[static_cast<size_t>(band)]; }
    FilmStripKnob& getMasterKnob() { return masterKnob; }
    KnobListeningValueLabel& getMasterValueLabel() { return valueLabels[numBands]; }
    juce::Label& getMasterCaption() { return captions[numBands]; }
    FilmStripToggleButton& getPowerSwitch() { return powerSwitch; }

private:
    /** Centres the label's text in the default font with a little extra kerning. */
    static void formatControlLabel(juce::Label& label);
    /** Sizes the component to its reference size at the current scale, draws it at `drawnAt` of
        that (a scale about its origin) and centres what is drawn at (cx, cy) reference units. */
    void placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY);
    /** The host parameter's value, limited to [0, 1]; 0 for one that is not finite or missing. */
    float hostParameterValue(int index) const;
    /** The host parameter a read-out's slider is bound to; null for another label. */
    juce::AudioProcessorParameter* parameterOfValueLabel(juce::Label const* label) const;

    // juce::Label::Listener: a typed value is one host gesture, from the editor's opening to its
    // closing.
    void labelTextChanged(juce::Label*) override {}
    void editorShown(juce::Label* label, juce::TextEditor&) override;
    void editorHidden(juce::Label* label, juce::TextEditor&) override;

    SarvikAudioApplication* application;
    std::array<juce::Label, numBands + 1> captions;
    std::array<ImageSlider, numBands> bandSliders;
    FilmStripKnob masterKnob;
    FilmStripToggleButton powerSwitch;
    std::array<KnobListeningValueLabel, numBands + 1> valueLabels;
    juce::Image background;
    /** Whether the band read-outs have re-read their faders once since the page was made. */
    bool readOutsSynchronized = false;
    /** The read-out whose typed value has a host gesture open; null when none. */
    juce::AudioProcessorParameter* typingGesture = nullptr;

    JUCE_DECLARE_NON_COPYABLE(EqualizerComponent)
};
