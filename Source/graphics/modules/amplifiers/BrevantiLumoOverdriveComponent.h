#pragma once

#include "Source/SarvikModuleEditor.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <array>
#include <limits>

/** The front panel of the two-channel amplifier (1600 × 900 reference units), drawn from the
    amplifier's own artwork: ten knobs, four switches and the status lamp, each bound to one
    parameter of the amplifier module.

    Everything generic (writing changes to both processors, the idle read-back, MIDI learn) is the
    base's. The lamp only shows parameter 0: it is disabled and takes no clicks. The ten value
    read-outs are built, attached to their knobs and placed but not added as children; they
    follow their knob's value, the idle read-back included. Message thread only. */
class BrevantiLumoOverdriveComponent : public SarvikModuleEditor
{
public:
    static constexpr int numParameters = 21;
    static constexpr int numKnobs = 10;
    static constexpr int numSwitches = 4;
    static constexpr int referenceWidth = 1600;
    static constexpr int referenceHeight = 900;
    /** The controls are drawn at this share of their picture's frame. */
    static constexpr float drawnAt = 0.5f;

    /** The knobs, in member order. */
    enum Knob
    {
        drive = 0,
        overdrive,
        bass,
        middle,
        treble,
        volume1,
        volume2,
        depth,
        feedback,
        presence
    };

    /** The switches, in member order. */
    enum Switch
    {
        channel = 0,
        brite,
        boost,
        extraBoost
    };

    /** Where a control sits and what it is bound to, in reference units. */
    struct Placement
    {
        char const* image;
        int parameter;
        int centreX, centreY;
    };
    struct KnobPlacement
    {
        Placement control;
        int readoutX, readoutY;
        double minimum, maximum;
    };

    static KnobPlacement const& knobPlacement(int knob);
    static Placement const& switchPlacement(int toggle);
    static Placement const& lampPlacement();

    /** With the window as master editor, or null (the model factory's panels get theirs later). */
    explicit BrevantiLumoOverdriveComponent(Tavrel::juce_ext::AudioApplicationEditor* editor);
    ~BrevantiLumoOverdriveComponent() override;

    FilmStripKnob& getKnob(int knob) { return *knobs[static_cast<size_t>(knob)]; }
    FilmStripToggleButton& getSwitch(int toggle) { return *switches[static_cast<size_t>(toggle)]; }
    FilmStripToggleButton& getLamp() { return *lamp; }
    KnobListeningValueLabel& getReadout(int knob) { return *readouts[static_cast<size_t>(knob)]; }

    void paint(juce::Graphics& g) override;
    /** The base has read the parameters back into the knobs without notification: the read-outs
        take the new values here. */
    void onIdle() override;
    void onResize() override;

private:
    void placeDrawn(juce::Component& component, int centreX, int centreY);

    juce::Image background;
    std::array<std::unique_ptr<FilmStripKnob>, numKnobs> knobs;
    std::array<std::unique_ptr<FilmStripToggleButton>, numSwitches> switches;
    std::unique_ptr<FilmStripToggleButton> lamp;
    std::array<std::unique_ptr<KnobListeningValueLabel>, numKnobs> readouts;
    /** The knob values the read-outs were last given on a tick (NaN: none yet). */
    std::array<double, numKnobs> readoutValues;

    JUCE_DECLARE_NON_COPYABLE(BrevantiLumoOverdriveComponent)
};
