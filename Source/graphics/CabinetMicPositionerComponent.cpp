/*
 * Shows a microphone over a speaker picture and turns mouse drags on it into host parameter
 * writes. Local values 0 to 3 are x, y, distance and angle; each must be bound to an existing host
 * parameter before the mouse or the idle tick has any effect. A drag does not move the picture
 * itself: it writes to the host, and the next tick reads the values back and places the pointer.
 * Gestures opened during a drag stay open until release, a double click or destruction, and
 * listeners are told of the start, the changes and the end.
 */
#include "Source/graphics/CabinetMicPositionerComponent.h"

#include "Source/graphics/resources/BinaryResources.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int microphoneFrames = 129;
/** Reference pixels of a vertical drag that sweep the whole range of the distance or the angle. */
constexpr float fullDragTravel = 80.0f;
// The microphone's centre travels between these two reference coordinates, whose middle, 262.5, is
// also where the speaker is centred.
constexpr float usableLow = 52.5f;
constexpr float usableHigh = 472.5f;
constexpr float usableSpan = 420.0f;
constexpr float speakerShare = 0.95f;

/** A host value as drawn: limited to [0, 1], 0 when not finite. */
float drawable(float value)
{
    return std::isfinite(value) ? juce::jlimit(0.0f, 1.0f, value) : 0.0f;
}

/** A reference coordinate of the mouse as a position value. */
float positionOfReference(float p)
{
    // Past either end the value sticks at the limit; between them it is linear, so 157.5 gives 105
    // / 420 = 0.25.
    if (p > usableHigh)
        return 1.0f;
    if (p < usableLow)
        return 0.0f;
    return (p - usableLow) / usableSpan;
}
} // namespace

CabinetMicPositionerComponent::PointerComponent::PointerComponent()
    : pointerKnob(BinaryResources::getImage("KnobMicrophone.png"), microphoneFrames, false, {})
{
    setName("PointerComponent");
    // Matches the host's 0 to 1 angle, which the tick sets here directly.
    pointerKnob.setRange(0.0, 1.0);
    pointerKnob.setSize(pointerSize, pointerSize);
    pointerKnob.setInterceptsMouseClicks(false, true);
    addAndMakeVisible(pointerKnob);
    // Comes after the knob is a child, as the size change calls resized(), which fits the knob to
    // the pointer.
    setSize(pointerSize, pointerSize);
}

void CabinetMicPositionerComponent::PointerComponent::resized()
{
    pointerKnob.setSize(getWidth(), getHeight());
    pointerKnob.setCentrePosition(getWidth() / 2, getHeight() / 2);
}

CabinetMicPositionerComponent::CabinetMicPositionerComponent(SarvikAudioApplication& app, juce::String const& name)
    : AudioApplicationEditor(app, name),
      application(&app)
{
    micListeners.reserve(16);
    // Presses pass through the pointer to this component, which does its own hit test and gets
    // mouse positions in its own coordinates.
    pointer.setInterceptsMouseClicks(false, true);
    addAndMakeVisible(pointer);
    setReferenceSize(referenceSize, referenceSize);
}

CabinetMicPositionerComponent::~CabinetMicPositionerComponent()
{
    // A component destroyed in mid-drag must not leave the host with an open gesture. This still
    // reads the application, which therefore has to be alive.
    endGestures();
}

void CabinetMicPositionerComponent::addMicPositionListener(MicPositionListener* listener)
{
    // Null is ignored, and a listener added twice is still called once per event.
    if (listener != nullptr && std::find(micListeners.begin(), micListeners.end(), listener) == micListeners.end())
        micListeners.push_back(listener);
}

void CabinetMicPositionerComponent::registerParameterBinding(int hostIndex, int localIndex)
{
    if (localIndex >= 0 && localIndex < numValues)
        binder.addBinding(hostIndex, localIndex);
}

juce::Point<float> CabinetMicPositionerComponent::clampToDisc(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
    {
        // Off to infinity still has a direction; anything else that is not a number is the centre.
        if (std::isnan(x) || std::isnan(y))
            return {0.5f, 0.5f};
        x = std::isinf(x) ? std::copysign(1.0e6f, x) : x;
        y = std::isinf(y) ? std::copysign(1.0e6f, y) : y;
    }
    // Maps 0..1 to -1..1 about the centre, so the disc has radius 1. Points inside come back
    // unchanged; outside, only the direction is kept. The corner (1, 1) has length 1.41 at 45
    // degrees and returns as about (0.854, 0.854).
    float const dx = 2.0f * x - 1.0f;
    float const dy = 2.0f * y - 1.0f;
    if (std::sqrt(dx * dx + dy * dy) > 1.0f)
    {
        float a = std::atan2(dy, dx);
        if (a < 0.0f)
            a += 6.2831855f;
        return {(std::cos(a) + 1.0f) * 0.5f, (std::sin(a) + 1.0f) * 0.5f};
    }
    return {x, y};
}

bool CabinetMicPositionerComponent::allBound() const
{
    for (int i = 0; i < numValues; ++i)
        if (parameterOf(i) == nullptr)
            return false;
    return true;
}

juce::AudioProcessorParameter* CabinetMicPositionerComponent::parameterOf(int localIndex) const
{
    if (!binder.hasReverseBinding(localIndex))
        return nullptr;
    int const index = binder.getReverseBinding(localIndex);
    auto const& parameters = application->getParameters();
    // A binding to an index beyond the parameter list counts as no binding.
    return index >= 0 && index < parameters.size() ? parameters[index] : nullptr;
}

float CabinetMicPositionerComponent::read(int localIndex) const
{
    juce::AudioProcessorParameter* const p = parameterOf(localIndex);
    // The value is passed on raw, so callers limit it through drawable() or clampToDisc(). An
    // unbound value reads as 0, which cannot be told from a real 0 here.
    return p != nullptr ? p->getValue() : 0.0f;
}

void CabinetMicPositionerComponent::beginGesture(int localIndex)
{
    juce::AudioProcessorParameter* const p = parameterOf(localIndex);
    // Repeated writes in one drag reach this point each time, but the host sees a single begin.
    if (p == nullptr || gestureOpen[static_cast<size_t>(localIndex)])
        return;
    gestureOpen[static_cast<size_t>(localIndex)] = true;
    p->beginChangeGesture();
}

void CabinetMicPositionerComponent::endGestures()
{
    for (int i = 0; i < numValues; ++i)
        if (gestureOpen[static_cast<size_t>(i)])
        {
            // Cleared before the host is told, so a call that comes back here during the callback
            // cannot end the gesture twice.
            gestureOpen[static_cast<size_t>(i)] = false;
            if (juce::AudioProcessorParameter* const p = parameterOf(i))
                p->endChangeGesture();
        }
}

void CabinetMicPositionerComponent::write(int localIndex, float value)
{
    juce::AudioProcessorParameter* const p = parameterOf(localIndex);
    if (p == nullptr)
        return;
    float const v = drawable(value);
    // A drag's first write opens the parameter's gesture, which stays open until the release.
    if (isMicBeingDragged())
        beginGesture(localIndex);
    if (gestureOpen[static_cast<size_t>(localIndex)])
    {
        p->setValueNotifyingHost(v);
        return;
    }
    // Outside a drag the write is a complete gesture of its own.
    p->beginChangeGesture();
    p->setValueNotifyingHost(v);
    p->endChangeGesture();
}

void CabinetMicPositionerComponent::paint(juce::Graphics& g)
{
    juce::Image const speaker = BinaryResources::getImage("Speaker.png");
    if (!speaker.isValid())
        return;
    float const r = static_cast<float>(getResizeHelper() != nullptr ? getResizeHelper()->getRatio() : 1.0);
    float const w = speakerShare * static_cast<float>(getWidth());
    float const h = speakerShare * static_cast<float>(getHeight());
    float const centre = 262.5f * r;
    g.drawImage(speaker, juce::Rectangle<float>(w, h).withCentre({centre, centre}),
                juce::RectanglePlacement::stretchToFit);
}

void CabinetMicPositionerComponent::placePointer(int centreX, int centreY)
{
    ResizeHelper* const helper = getResizeHelper();
    if (helper == nullptr)
        return;
    double const r = helper->getRatio();
    int const size = juce::roundToInt(pointerSize * r);
    // The transform scales about the pointer's origin, so its untransformed centre goes where the
    // wanted centre lies before the scale.
    float const scale = pointer.getTransform().mat00 > 0.0f ? pointer.getTransform().mat00 : 1.0f;
    // Example at ratio 1 and scale 0.5: a wanted centre of 262 puts the bounds' centre at 524,
    // which the transform draws at 262. The transform must therefore be up to date before this is
    // called.
    double const cx = centreX * r / scale;
    double const cy = centreY * r / scale;
    pointer.setBounds(juce::roundToInt(cx - size / 2.0), juce::roundToInt(cy - size / 2.0), size, size);
}

void CabinetMicPositionerComponent::onResize()
{
    // An unbound coordinate falls back to the middle, not to the 0 that read() would give.
    float const x = parameterOf(0) != nullptr ? read(0) : 0.5f;
    float const y = parameterOf(1) != nullptr ? read(1) : 0.5f;
    juce::Point<float> const p = clampToDisc(x, y);
    placePointer(toReference(p.x), toReference(p.y));
}

void CabinetMicPositionerComponent::onIdle()
{
    if (!allBound())
        return;
    juce::Point<float> const p = clampToDisc(read(0), read(1));
    float const d = drawable(read(2));
    int const cx = toReference(p.x);
    int const cy = toReference(p.y);
    if (d != lastDistance)
    {
        // The microphone grows from half size at distance 0 to three quarters at 1. The new scale
        // also shifts where the bounds are drawn, so the pointer is placed again straight after,
        // even if x and y stayed the same.
        pointer.setTransform(juce::AffineTransform::scale(d * 0.25f + 0.5f));
        placePointer(cx, cy);
        lastDistance = d;
    }
    if (p.y != lastY || p.x != lastX)
    {
        placePointer(cx, cy);
        lastX = p.x;
        lastY = p.y;
    }
    pointer.pointerKnob.setValue(drawable(read(3)), juce::dontSendNotification);
}

bool CabinetMicPositionerComponent::hitsPointer(juce::Point<float> position) const
{
    // The bounds include the transform, so the target is the rectangle of the pointer as it is
    // drawn at its current scale.
    return pointer.getBoundsInParent().toFloat().contains(position);
}

void CabinetMicPositionerComponent::mouseDown(juce::MouseEvent const& e)
{
    if (!allBound() || !hitsPointer(e.position))
        return;
    notify([this](MicPositionListener& l) { l.onMicDraggingStarted(this); });

    bool const left = e.mods.isLeftButtonDown();
    bool const right = e.mods.isRightButtonDown();
    bool const command = e.mods.isCommandDown();
    // Left alone moves the position, even with the right button also held. Left with command
    // changes the distance, or the angle if right is down too; right without left changes the
    // angle.
    if (left && !command)
        isDraggingPosition = true;
    else if (left && right)
        isDraggingAngle = true;
    else if (left)
        isDraggingDistance = true;
    else if (right)
        isDraggingAngle = true;

    // Distance and angle drags are worked out from these start values, so successive drag events
    // do not add up.
    dragStartX = read(0);
    dragStartY = read(1);
    dragStartDistance = read(2);
    dragStartAngle = read(3);
}

void CabinetMicPositionerComponent::mouseDrag(juce::MouseEvent const& e)
{
    if (!allBound() || getResizeHelper() == nullptr)
        return;
    float const r = static_cast<float>(getResizeHelper()->getRatio());
    float const travel = fullDragTravel * r;
    // The vertical travel as a share from -1 to 1, positive downwards and limited at 80 reference
    // units either way.
    auto share = [&] {
        float const dy = static_cast<float>(e.getDistanceFromDragStartY());
        return travel > 0.0f ? juce::jlimit(-travel, travel, dy) / travel : 0.0f;
    };
    if (isDraggingDistance)
    {
        // Dragging down raises the distance: from 0.25, 40 units down at ratio 1 adds 0.5 and
        // gives 0.75.
        write(2, juce::jlimit(0.0f, 1.0f, drawable(dragStartDistance) + share()));
        notify([this](MicPositionListener& l) { l.onMicPositionChanged(this); });
    }
    else if (isDraggingAngle)
    {
        // The sign is reversed for the angle, so dragging up raises it.
        write(3, juce::jlimit(0.0f, 1.0f, drawable(dragStartAngle) - share()));
        notify([this](MicPositionListener& l) { l.onMicPositionChanged(this); });
    }
    else if (isDraggingPosition)
    {
        if (r <= 0.0f)
            return;
        // Position follows the mouse absolutely: the microphone's centre goes to the cursor,
        // wherever on the pointer it was grabbed.
        juce::Point<float> const at = e.position / r;
        juce::Point<float> const p = clampToDisc(positionOfReference(at.x), positionOfReference(at.y));
        write(0, p.x);
        write(1, p.y);
        // Sent after both coordinates are written, so a listener that reads them finds a matching
        // pair.
        notify([this](MicPositionListener& l) { l.onMicPositionChanged(this); });
    }
}

void CabinetMicPositionerComponent::mouseUp(juce::MouseEvent const&)
{
    bool const bound = allBound();
    isDraggingDistance = false;
    isDraggingPosition = false;
    isDraggingAngle = false;
    // Runs even when a binding has gone, and before the listeners hear of the end. The release is
    // not hit-tested, so they can get an end without a start.
    endGestures();
    if (bound)
        notify([this](MicPositionListener& l) { l.onMicDraggingEnded(this); });
}

void CabinetMicPositionerComponent::mouseDoubleClick(juce::MouseEvent const& e)
{
    if (!allBound() || !hitsPointer(e.position))
        return;
    // Each reset value is a gesture of its own.
    isDraggingDistance = false;
    isDraggingPosition = false;
    isDraggingAngle = false;
    endGestures();
    // Back to the centre of the speaker, with distance and angle at 0; listeners get one change
    // call after all four writes.
    write(0, 0.5f);
    write(1, 0.5f);
    write(2, 0.0f);
    write(3, 0.0f);
    notify([this](MicPositionListener& l) { l.onMicPositionChanged(this); });
}
