#pragma once

#include "Source/SarvikAudioApplication.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"

#include <array>
#include <vector>

/** One cabinet's microphone placement: the speaker picture with the microphone pointer over it
    (525 × 525 reference units). A drag on the pointer sets the microphone's X and Y position; with
    the command key held it sets the distance, with the right button the angle; a double-click
    puts it back to the centre, close and straight.

    The positioner keeps no microphone value of its own: it writes four host parameters (bound to
    its local values 0 X, 1 Y, 2 distance, 3 angle) and reads them back on every idle tick, so
    automation and presets show as the user's own drags do. A drag holds one host gesture open
    per parameter it moves, from the press to the release. Until all four local values are bound
    the positioner ignores the mouse and its idle tick draws nothing new. Message thread only. */
class CabinetMicPositionerComponent : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int referenceSize = 525;
    static constexpr int pointerSize = 192;
    static constexpr int numValues = 4;

    /** Told of the positioner's drags, in the order the listeners were added. */
    class MicPositionListener
    {
    public:
        virtual ~MicPositionListener() = default;
        /** New values were written. */
        virtual void onMicPositionChanged(CabinetMicPositionerComponent* positioner) = 0;
        virtual void onMicDraggingStarted(CabinetMicPositionerComponent* positioner) = 0;
        /** Sent at the end of every press on the positioner, also one that missed the pointer. */
        virtual void onMicDraggingEnded(CabinetMicPositionerComponent* positioner) = 0;
    };

    /** The microphone picture: a film strip whose frame turns with the angle. */
    class PointerComponent : public juce::Component
    {
    public:
        PointerComponent();
        void resized() override;
        FilmStripKnob pointerKnob;
    };

    CabinetMicPositionerComponent(SarvikAudioApplication& application, juce::String const& name);
    ~CabinetMicPositionerComponent() override;

    /** Not owned; added once. */
    void addMicPositionListener(MicPositionListener* listener);
    /** Binds host parameter hostIndex to local value localIndex (0..3). */
    void registerParameterBinding(int hostIndex, int localIndex);
    bool isMicBeingDragged() const noexcept { return isDraggingAngle || isDraggingDistance || isDraggingPosition; }

    /** The point of the disc of radius 0.5 around (0.5, 0.5) nearest to (x, y) along the line to the
        centre: points outside are moved onto its edge. A coordinate that is not finite counts as
        the centre. */
    static juce::Point<float> clampToDisc(float x, float y);

    PointerComponent& getPointer() noexcept { return pointer; }

    void paint(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseDoubleClick(juce::MouseEvent const& e) override;

private:
    bool allBound() const;
    juce::AudioProcessorParameter* parameterOf(int localIndex) const;
    /** The local value as the host holds it; 0 when unbound. */
    float read(int localIndex) const;
    /** Sets the local value: during a drag inside its gesture, opened at the first write and ended at
        the release; otherwise as a gesture of its own. */
    void write(int localIndex, float value);
    void beginGesture(int localIndex);
    void endGestures();
    bool hitsPointer(juce::Point<float> position) const;
    /** Centres the pointer, as drawn, on reference point (cx, cy). */
    void placePointer(int centreX, int centreY);
    static int toReference(float value) { return static_cast<int>(value * 420.0f + 52.5f); }

    template <typename Call>
    void notify(Call call)
    {
        for (MicPositionListener* listener : micListeners)
            call(*listener);
    }

    SarvikAudioApplication* application;
    PointerComponent pointer;
    bool isDraggingDistance = false;
    bool isDraggingPosition = false;
    bool isDraggingAngle = false;
    float lastX = -1.0f;
    float lastY = -1.0f;
    float lastDistance = -1.0f;
    float dragStartX = 0.0f;
    float dragStartY = 0.0f;
    float dragStartDistance = 0.0f;
    float dragStartAngle = 0.0f;
    Tavrel::ParameterBinder binder;
    std::vector<MicPositionListener*> micListeners;
    /** The parameters whose gesture the current drag holds open. */
    std::array<bool, numValues> gestureOpen{};

    JUCE_DECLARE_NON_COPYABLE(CabinetMicPositionerComponent)
};
