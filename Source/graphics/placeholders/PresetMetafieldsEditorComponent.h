#pragma once

#include "Source/graphics/placeholders/PlaceholderView.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"

/** The preset tags pop-up. Stands in until the pop-up itself is built: empty, 480 × 486; it tells
    its listeners (category "PresetMetafieldsEditorComponent") nothing yet. */
class PresetMetafieldsEditorComponent : public PlaceholderView, public Tavrel::MessageBroadcaster
{
public:
    static char const* getCategory() noexcept
    {
        static char const* const category = "PresetMetafieldsEditorComponent";
        return category;
    }

    PresetMetafieldsEditorComponent(SarvikAudioApplication& application, int mode)
        : PlaceholderView(application, "PresetMetafieldsEditorView", 480, 486), mode(mode)
    {
    }

    /** Opens the tags of a bank's preset for editing; nothing yet. */
    void showFor(int /*bankIndex*/, int /*presetIndex*/, bool /*saveOnClose*/) {}

    int getMode() const noexcept { return mode; }

private:
    int mode;
};
