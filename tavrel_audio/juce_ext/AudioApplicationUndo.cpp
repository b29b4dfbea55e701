/*
 * Turns parameter gestures and metadata changes into actions that hold the value before and after,
 * and puts one of the two back on undo or redo. A gesture is recorded in two steps, its begin and
 * its end, and waits in pendingGestures under the parameter index between them; a metadata change
 * arrives complete. Undo and redo share one path, which picks its target by the action's type
 * string.
 */
#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

// The bridge's undo history: host parameter gestures and program metadata changes.

namespace Tavrel
{
namespace juce_ext
{

char const* const AudioApplication::UndoRedoHandler::parameterActionType = "Parameter";
char const* const AudioApplication::UndoRedoHandler::metadataActionType = "Metadata";

//======================================================================================================
// Undo and redo

AudioApplication::UndoRedoHandler::UndoRedoHandler(AudioApplication* owner) : bridge(owner), pendingGestures(16, 0.75f)
{}

AudioApplication::UndoRedoHandler::~UndoRedoHandler() = default;

void AudioApplication::UndoRedoHandler::beginRecordParameterValueChange(int parameterIndex)
{
    auto const& parameters = bridge->getParameters();
    if (parameterIndex < 0 || parameterIndex >= parameters.size())
        return;
    double const current = static_cast<double>(parameters[parameterIndex]->getValue());
    // The new value 0.0 only holds the place until the gesture ends: a move from 0.25 to 0.75
    // waits here as (0.25, 0.0) and is recorded as (0.25, 0.75).
    pendingGestures.put(parameterIndex,
                        Action(Variant(parameterActionType), Variant(parameterIndex), Variant(current), Variant(0.0)));
}

void AudioApplication::UndoRedoHandler::endRecordParameterValueChange(int parameterIndex)
{
    // An end without a stored begin, as for an index refused there, records nothing.
    Action* const pending = pendingGestures.getIfPresent(parameterIndex);
    if (pending == nullptr)
        return;
    auto const& parameters = bridge->getParameters();
    // No check for a negative index is needed: begin stores none.
    if (parameterIndex < parameters.size())
        pending->setParameterNewValue(Variant(static_cast<double>(parameters[parameterIndex]->getValue())));
    recordAction(*pending);
    // Removed only after recording, since pending points at the map's own entry.
    pendingGestures.removeEntry(parameterIndex);
}

void AudioApplication::UndoRedoHandler::recordMetadataValueChange(Variant const& key, Variant const& oldValue,
                                                                  Variant const& newValue)
{
    recordAction(Action(Variant(metadataActionType), key, oldValue, newValue));
}

void AudioApplication::UndoRedoHandler::onUndo(Action const& action)
{
    apply(action, action.getParameterOldValue());
}

void AudioApplication::UndoRedoHandler::onRedo(Action const& action)
{
    apply(action, action.getParameterNewValue());
}

void AudioApplication::UndoRedoHandler::apply(Action const& action, Variant const& value)
{
    Variant const& type = action.getType();
    if (!type.isString())
        return;
    if (type.stringValue().equals(parameterActionType))
    {
        Variant const& identifier = action.getParameterIdentifier();
        if (!identifier.isInteger())
            return;
        int const index = identifier.intValue();
        auto const& parameters = bridge->getParameters();
        if (index < 0 || index >= parameters.size() || !value.isNumeric())
            return;
        // Integer and double values are both accepted, so an integer 1 becomes 1.0f.
        float const v = static_cast<float>(value.isInteger() ? value.intValue() : value.doubleValue());
        parameters[index]->setValueNotifyingHost(v);
    }
    else if (type.stringValue().equals(metadataActionType))
    {
        String const key = action.getParameterIdentifier();
        // The internal setter still asks the change hook but records nothing; setMetadataValue
        // would record the undo itself as a new change.
        bridge->setMetadataValueInternal(key, value);
    }
}

} // namespace juce_ext
} // namespace Tavrel
