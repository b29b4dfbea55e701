/*
 * Keeps a linear edit history as a list and one index: recording truncates and appends, while undo
 * and redo step the index and call the subclass hook.
 */
#include "tavrel_audio/host/AbstractUndoRedoHandler.h"

namespace Tavrel
{

AbstractUndoRedoHandler::~AbstractUndoRedoHandler() = default;

void AbstractUndoRedoHandler::recordAction(Action const& action)
{
    // With 5 actions and cursor 2, indices 4 and 3 go and the new action becomes index 3.
    while (history.size() - 1 > cursor)
        history.remove(history.size() - 1);
    history.add(action);
    cursor = history.size() - 1;
}

bool AbstractUndoRedoHandler::canUndo() const
{
    return cursor >= 0;
}

bool AbstractUndoRedoHandler::canRedo() const
{
    return !history.isEmpty() && cursor < history.size() - 1;
}

bool AbstractUndoRedoHandler::undo()
{
    if (!canUndo())
        return false;
    int const index = cursor;
    // The cursor moves before the hook runs, so getCursor() inside onUndo already gives the new
    // position.
    cursor = index - 1;
    onUndo(history.get(index));
    return true;
}

bool AbstractUndoRedoHandler::redo()
{
    if (!canRedo())
        return false;
    ++cursor;
    onRedo(history.get(cursor));
    return true;
}

void AbstractUndoRedoHandler::resetHistory()
{
    history.clear();
    cursor = -1;
}

} // namespace Tavrel
