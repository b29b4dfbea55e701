#pragma once

#include "tavrel_core/containers/LinkedList.h"
#include "tavrel_core/json/Variant.h"

namespace Tavrel
{

/** A history of edits with a cursor: the actions up to the cursor are done, those after it were
    undone and can be redone. Recording after an undo drops the redo tail. There is no limit on
    the number of actions; the history grows until it is reset.

    Subclasses apply an action's old value (onUndo) or new value (onRedo). No lock: the owner
    uses it from one thread (the message thread). */
class AbstractUndoRedoHandler
{
public:
    /** One edit: its type, what it changed, and the values before and after. */
    class Action
    {
    public:
        Action() = default;
        Action(Variant const& actionType, Variant const& identifier, Variant const& oldValue, Variant const& newValue)
            : type(actionType),
              parameterIdentifier(identifier),
              parameterOldValue(oldValue),
              parameterNewValue(newValue)
        {}

        Variant const& getType() const noexcept { return type; }
        Variant const& getParameterIdentifier() const noexcept { return parameterIdentifier; }
        Variant const& getParameterOldValue() const noexcept { return parameterOldValue; }
        Variant const& getParameterNewValue() const noexcept { return parameterNewValue; }
        void setParameterIdentifier(Variant const& identifier) { parameterIdentifier = identifier; }
        void setParameterOldValue(Variant const& value) { parameterOldValue = value; }
        void setParameterNewValue(Variant const& value) { parameterNewValue = value; }

    private:
        Variant type;
        Variant parameterIdentifier;
        Variant parameterOldValue;
        Variant parameterNewValue;
    };

    AbstractUndoRedoHandler() = default;
    AbstractUndoRedoHandler(AbstractUndoRedoHandler const&) = delete;
    AbstractUndoRedoHandler& operator=(AbstractUndoRedoHandler const&) = delete;
    virtual ~AbstractUndoRedoHandler();

    /** Drops everything after the cursor, appends a copy and moves the cursor onto it. */
    virtual void recordAction(Action const& action);
    virtual bool canUndo() const;
    virtual bool canRedo() const;
    /** Moves the cursor back and applies the old value of the action it left; false when there
        was nothing to undo. */
    virtual bool undo();
    /** Moves the cursor forward and applies the new value of the action it reached; false when
        there was nothing to redo. */
    virtual bool redo();
    /** Removes every action; the cursor goes back to -1. */
    virtual void resetHistory();

    /** Number of recorded actions, and the index of the last one that is done (-1 for none). */
    int getNumActions() const noexcept { return history.size(); }
    int getCursor() const noexcept { return cursor; }
    /** Index 0 is the oldest. Unchecked. */
    Action const& getAction(int index) const { return history.get(index); }

protected:
    virtual void onUndo(Action const& action) = 0;
    virtual void onRedo(Action const& action) = 0;

private:
    /** Appended at the head, so index count - 1 is the newest and is reached first. */
    LinkedList<Action> history;
    int cursor = -1;
};

} // namespace Tavrel
