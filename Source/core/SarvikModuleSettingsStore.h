#pragma once

#include "Source/core/SarvikSlot.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"

/** The files of module settings kept outside presets, for the module controller:

    - model defaults: "<model name>.default" in the model settings folder, the program JSON of a
      module on one line;
    - block programs: "<name>.block" in the slot type's folder ("Stompbox", "Cabinet", "Effect")
      under the blocks root, one object on one line with one member per slot of the block, each
      a module's program JSON or null.

    Names typed by the user become file names only inside their folder (no separators, no "." or
    "..", no leading "~"). Every file is written to a temporary beside it and moved over the old
    one only when complete, so a failed write leaves the previous file. Message thread only. */
class SarvikModuleSettingsStore
{
public:
    SarvikModuleSettingsStore(Tavrel::File modelSettingsFolder, Tavrel::File blocksRootFolder);

    /** Folder name of a slot type's block programs; null for the amplifier type. */
    static char const* getBlockFolderName(Sarvik::Slot::Type::Value type) noexcept;
    /** Slots of a block: 4 stomp boxes, the cabinet, 3 effects; none for the amplifier. */
    static Tavrel::Array<int> getBlockSlots(Sarvik::Slot::Type::Value type);
    /** The key of the n-th member of a block file, n from 1 ("Stompbox 1", "Effect 3", "Cabinet 1"). */
    static Tavrel::String getBlockMemberKey(Sarvik::Slot::Type::Value type, int n);

    /** Writes a model's default program (its program JSON object). */
    Tavrel::Result saveModelDefault(Tavrel::String const& modelName, Tavrel::Variant const& program) const;
    /** Reads a model's default program; a failure when the file is missing or is not an object. */
    Tavrel::Result readModelDefault(Tavrel::String const& modelName, Tavrel::Variant& program) const;

    /** Writes a block program: `block` holds one member per slot of the type (missing members
        are written as null). "KO" for the amplifier type, which has no block programs. */
    Tavrel::Result saveBlock(Sarvik::Slot::Type::Value type, Tavrel::String const& name,
                             Tavrel::Variant const& block) const;
    /** Reads a block program's object: "File not found", "Error parsing file, data may be corrupted". */
    Tavrel::Result loadBlock(Sarvik::Slot::Type::Value type, Tavrel::String const& name, Tavrel::Variant& block) const;
    bool hasBlock(Sarvik::Slot::Type::Value type, Tavrel::String const& name) const;
    Tavrel::Result deleteBlock(Sarvik::Slot::Type::Value type, Tavrel::String const& name) const;
    Tavrel::Result renameBlock(Sarvik::Slot::Type::Value type, Tavrel::String const& oldName,
                               Tavrel::String const& newName, bool overwrite) const;
    /** The stored block programs of a type, by name ignoring case. */
    Tavrel::Array<Tavrel::String> listBlocks(Sarvik::Slot::Type::Value type) const;
    /** The "Model" texts of a block program's modules, in file order (members that are objects
        under a valid slot name with a text "Model"); empty when the file is missing or bad. */
    Tavrel::Array<Tavrel::String> getModelNamesInBlock(Sarvik::Slot::Type::Value type,
                                                       Tavrel::String const& name) const;

    /** The largest settings file read. */
    static constexpr long long maximumFileSize = 16LL << 20;

private:
    Tavrel::File blockFile(Sarvik::Slot::Type::Value type, Tavrel::String const& name, Tavrel::Result& outcome) const;
    static Tavrel::Result readObject(Tavrel::File const& file, Tavrel::Variant& object);
    static Tavrel::Result writeText(Tavrel::File const& file, Tavrel::String const& text);

    Tavrel::File modelSettingsFolder;
    Tavrel::File blocksRootFolder;
};
