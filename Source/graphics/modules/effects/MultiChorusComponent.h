#pragma once

#include "Source/SarvikModuleEditor.h"
#include "Source/graphics/modules/effects/EffectPanelParts.h"
#include "tavrel_components/parameters/Curves.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

#include <array>
#include <memory>

/** The rack panel of the multi-voice chorus (1240 × 304 reference units): seven knobs on six
    places, the BPM SYNC switch, the power button and the rim lamp, over the chorus's own
    artwork.

    RATE and TEMPO share a place: the free rate knob shows while tempo sync is off, the
    note-value knob while it is on (from "BPM Sync" 0.5 up), both bound at all times. VOICES
    snaps to three positions (2, 4 or 8 voices). Each numeric read-out shows the value the chorus
    works with, through the parameter's own range and curve; TEMPO shows the note value the
    chorus plays, VOICES the voice count. Text typed into a read-out is read back through the
    same mapping.

    The rim lamp shows the Status parameter and takes no clicks. The panel keeps no state of
    its own and shows the same controls in every slot. Message thread only. */
class MultiChorusComponent : public SarvikModuleEditor
{
public:
    static constexpr int numParameters = 14;
    static constexpr int referenceWidth = EffectPanelParts::referenceWidth;
    static constexpr int referenceHeight = EffectPanelParts::referenceHeight;
    static constexpr int voiceSnapPoints = 3;
    static constexpr float controlShare = EffectPanelParts::controlShare;
    static constexpr float captionFontHeight = EffectPanelParts::labelReferenceFontHeight;

    /** The knobs, in member order. */
    enum Knob
    {
        depth = 0,
        rate,
        tempo,
        mix,
        voices,
        lowCut,
        highCut,
        numKnobs
    };

    /** The caption places, in member order (RATE serves the rate and the tempo knob). */
    enum Caption
    {
        lowCutCaption = 0,
        highCutCaption,
        voicesCaption,
        depthCaption,
        rateCaption,
        mixCaption,
        numCaptions
    };

    /** A knob's binding, place and read-out. Numeric read-outs show the parameter's physical
        range times the display scale on the parameter's own curve; the others are labelled. */
    struct Readout
    {
        int parameter;
        bool labelled;
        double minimum, maximum;
        Tavrel::ScaleType curve;
        int decimals;
        char const* unit;
        double scale;
        int centreX, centreY;
    };

    static Readout const& readout(int knob);

    /** The note values of the TEMPO read-out, shortest triplet first. */
    static juce::StringArray const& tempoNames();

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit MultiChorusComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~MultiChorusComponent() override;

    /** Centred, the rack's font at height 10. */
    void formatControlLabel(juce::Label& label);

    FilmStripKnob& getKnob(int knob) const { return *knobs[static_cast<size_t>(knob)]; }
    KnobListeningValueLabel& getReadout(int knob) const { return *readouts[static_cast<size_t>(knob)]; }
    juce::Label& getCaption(int caption) const { return *captions[static_cast<size_t>(caption)]; }
    TextButtonMidiAware& getSyncSwitch() const { return *sync; }
    FilmStripToggleButton& getPowerButton() const { return *power; }
    FilmStripToggleButton& getRimLamp() const { return *rim; }

    void paint(juce::Graphics& g) override;
    /** Shows RATE or TEMPO by the sync state, and the knobs' read-outs. */
    void onIdle() override;
    void onResize() override;

private:
    juce::Image background;
    std::array<std::unique_ptr<juce::Label>, numCaptions> captions;
    std::array<std::unique_ptr<FilmStripKnob>, numKnobs> knobs;
    std::unique_ptr<TextButtonMidiAware> sync;
    std::unique_ptr<FilmStripToggleButton> power;
    std::unique_ptr<EffectPanelParts::RimLamp> rim;
    std::array<std::unique_ptr<KnobListeningValueLabel>, numKnobs> readouts;
    std::array<double, numKnobs> readoutValues;

    JUCE_DECLARE_NON_COPYABLE(MultiChorusComponent)
};
