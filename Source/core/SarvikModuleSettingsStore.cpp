/*
 * Keeps model defaults and blocks as JSON files, the blocks in a subfolder per kind of slot. A
 * name given by the caller first becomes a path through `getConfinedChild`, whose outcome is
 * checked before the file is used. Saving serializes the data and passes it to writeText, while
 * loading goes through readObject, which accepts only an object at the root. Listings and
 * existence checks look at the disk again on each call. Failures come back as a Result, as false
 * or as an empty list.
 */
#include "Source/core/SarvikModuleSettingsStore.h"

#include "tavrel_core/files/FileNames.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

using Tavrel::File;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using Type = Sarvik::Slot::Type;

SarvikModuleSettingsStore::SarvikModuleSettingsStore(File models, File blocks)
    : modelSettingsFolder(std::move(models)),
      blocksRootFolder(std::move(blocks))
{}

char const* SarvikModuleSettingsStore::getBlockFolderName(Type::Value type) noexcept
{
    switch (type)
    {
        case Type::Stompbox:
            return "Stompbox";
        case Type::Cabinet:
            return "Cabinet";
        case Type::Effect:
            return "Effect";
        // Other kinds, the amplifier among them, have no block folder; callers take null as the
        // sign to stop before building a path.
        default:
            return nullptr;
    }
}

// The Effect slots are counted up from Effect1, so their three values must stay consecutive. A
// kind without blocks gives an empty list.
Tavrel::Array<int> SarvikModuleSettingsStore::getBlockSlots(Type::Value type)
{
    Tavrel::Array<int> slots;
    if (type == Type::Stompbox)
        for (int s = 0; s < 4; ++s)
            slots.add(s);
    else if (type == Type::Cabinet)
        slots.add(Sarvik::Slot::Cabinet);
    else if (type == Type::Effect)
        for (int s = 0; s < 3; ++s)
            slots.add(Sarvik::Slot::Effect1 + s);
    return slots;
}

// The Stompbox kind with n = 2 gives "Stompbox 2"; n is not range-checked.
String SarvikModuleSettingsStore::getBlockMemberKey(Type::Value type, int n)
{
    char const* folder = getBlockFolderName(type);
    if (folder == nullptr)
        return String::empty;
    return String(folder) + " " + String(std::to_string(n).c_str());
}

Result SarvikModuleSettingsStore::readObject(File const& file, Variant& object)
{
    if (!file.existsAsFile())
        return Result::failure("File not found");
    Tavrel::FileInputStream stream(file);
    // The length is checked before the whole stream is read into memory; a file of exactly
    // maximumFileSize still passes.
    if (!stream.getResult().wasOk() || stream.getTotalLength() > maximumFileSize)
        return Result::failure("Error parsing file, data may be corrupted");
    Variant root;
    if (Tavrel::JSONParser::parse(stream.readEntireStreamAsString(), root).failed() || !root.isObject())
        return Result::failure("Error parsing file, data may be corrupted");
    // Assigned only after the checks, so a failed read leaves the caller's variant as it was.
    object = root;
    return Result::ok();
}

Result SarvikModuleSettingsStore::writeText(File const& file, String const& text)
{
    File const folder = file.getParentDirectory();
    // The folder is made on the first save into it; if that fails, no stream is opened.
    if (!folder.existsAsDirectory())
    {
        Result const made = folder.createDirectory();
        if (made.failed())
            return made;
    }
    Tavrel::ReplacingFileOutputStream stream(file, 16384);
    // A null character pointer is replaced by an empty text, so the stream never receives null.
    bool const written = stream.write(text.getCharPointer() != nullptr ? text.getCharPointer() : "");
    Result const committed = stream.commit();
    if (committed.failed())
        return committed;
    return written ? Result::ok() : Result::failure(String::empty);
}

Result SarvikModuleSettingsStore::saveModelDefault(String const& modelName, Variant const& program) const
{
    Result outcome = Result::ok();
    File const file = Tavrel::FileNames::getConfinedChild(modelSettingsFolder, modelName, ".default", outcome);
    if (outcome.failed())
        return outcome;
    return writeText(file, Tavrel::JSONSerializer::serialize(program));
}

Result SarvikModuleSettingsStore::readModelDefault(String const& modelName, Variant& program) const
{
    Result outcome = Result::ok();
    File const file = Tavrel::FileNames::getConfinedChild(modelSettingsFolder, modelName, ".default", outcome);
    if (outcome.failed())
        return outcome;
    return readObject(file, program);
}

File SarvikModuleSettingsStore::blockFile(Type::Value type, String const& name, Result& outcome) const
{
    char const* folder = getBlockFolderName(type);
    if (folder == nullptr)
    {
        // The returned File is only a placeholder here; callers must test `outcome` before using
        // it.
        outcome = Result(false, "KO", 0);
        return File();
    }
    return Tavrel::FileNames::getConfinedChild(blocksRootFolder.getChildFile(folder), name, ".block", outcome);
}

Result SarvikModuleSettingsStore::saveBlock(Type::Value type, String const& name, Variant const& block) const
{
    Result outcome = Result::ok();
    File const file = blockFile(type, name, outcome);
    if (outcome.failed())
        return outcome;
    // The object is rebuilt from the slots of this kind, so other keys in `block` are not saved. A
    // block that is not an object still gives a file with those keys, holding empty values.
    Variant object(Variant::Type::Object);
    Tavrel::Array<int> const slots = getBlockSlots(type);
    for (int slot : slots)
    {
        String const key(Sarvik::Slot::getName(slot));
        // The conditional yields a temporary, which the const reference keeps alive until the end
        // of this pass.
        Variant const& value = block.isObject() ? block.objectValue().get(key) : Variant();
        object.objectValue().set(key, value);
    }
    Result const written = writeText(file, Tavrel::JSONSerializer::serialize(object));
    return written.wasOk() ? Result(true, String::empty, 0) : written;
}

Result SarvikModuleSettingsStore::loadBlock(Type::Value type, String const& name, Variant& block) const
{
    Result outcome = Result::ok();
    File const file = blockFile(type, name, outcome);
    if (outcome.failed())
        return outcome;
    Result const read = readObject(file, block);
    return read.wasOk() ? Result(true, "OK", 0) : read;
}

bool SarvikModuleSettingsStore::hasBlock(Type::Value type, String const& name) const
{
    Result outcome = Result::ok();
    File const file = blockFile(type, name, outcome);
    // A kind without a folder or a refused name also counts as "no such block".
    return outcome.wasOk() && file.existsAsFile();
}

Result SarvikModuleSettingsStore::deleteBlock(Type::Value type, String const& name) const
{
    Result outcome = Result::ok();
    File const file = blockFile(type, name, outcome);
    if (outcome.failed())
        return outcome;
    if (!file.existsAsFile())
        return Result::failure("The selected file does not exist, it may have been deleted by another instance.");
    if (file.remove().failed())
        return Result::failure("An error has occurred while trying to remove the selected file.");
    return Result(true, "OK", 0);
}

// Renames by copying the text to the new file and then removing the old one, so a failed write
// leaves the old block in place.
Result SarvikModuleSettingsStore::renameBlock(Type::Value type, String const& oldName, String const& newName,
                                              bool overwrite) const
{
    Result outcome = Result::ok();
    File const from = blockFile(type, oldName, outcome);
    if (outcome.failed())
        return outcome;
    File const to = blockFile(type, newName, outcome);
    if (outcome.failed())
        return outcome;
    if (!from.existsAsFile())
        return Result::failure(String("File named ") + oldName + " does not exist.");
    // Must come before the copy: with `overwrite` set, renaming a block to its own name would
    // rewrite the file and then delete it. It follows the existence check, so a missing block
    // fails even under the same name.
    if (from == to)
        return Result(true, "OK", 0);
    if (to.exists() && !overwrite)
        return Result::failure(String("File named ") + newName + " already exists.");
    Tavrel::FileInputStream input(from);
    if (!input.getResult().wasOk() || input.getTotalLength() > maximumFileSize)
        return Result::failure(String("File named ") + oldName + " could not be read.");
    Result const written = writeText(to, input.readEntireStreamAsString());
    // Closed before the removal below, because Windows can refuse to delete a file that is still
    // open.
    input.close();
    if (written.failed())
        return written;
    // When the removal fails, the copy has already been written, so the block then exists under
    // both names.
    return from.remove().wasOk() ? Result(true, "OK", 0)
                                 : Result::failure("An error has occurred while trying to remove the selected file.");
}

Tavrel::Array<String> SarvikModuleSettingsStore::listBlocks(Type::Value type) const
{
    Tavrel::Array<String> names;
    char const* folderName = getBlockFolderName(type);
    if (folderName == nullptr)
        return names;
    File const folder = blocksRootFolder.getChildFile(folderName);
    if (!folder.existsAsDirectory())
        return names;
    Tavrel::FileIterator it(folder);
    while (it.hasNext())
    {
        File const entry = it.next();
        if (entry.isReferenceToFolder() || !entry.existsAsFile())
            continue;
        // The extension is compared without case, so "Lead.BLOCK" is listed too.
        if (entry.getFileExtension(true).equalsIgnoreCase(".block"))
            names.add(entry.getFileName(false));
    }
    // The sort takes the index of the last element, which would be -1 for an empty list.
    if (names.size() > 1)
        names.sort(String::CaseInsensitiveComparator::getInstance(), 0, names.size() - 1, true);
    return names;
}

// Lists models in the order of the stored members and keeps duplicates; an unreadable block gives
// an empty list.
Tavrel::Array<String> SarvikModuleSettingsStore::getModelNamesInBlock(Type::Value type, String const& name) const
{
    Tavrel::Array<String> models;
    Variant block;
    if (loadBlock(type, name, block).failed())
        return models;
    // objectValue can be used directly because a successful load guarantees an object.
    Tavrel::NamedVariantSet const& members = block.objectValue();
    for (int i = 0; i < members.size(); ++i)
    {
        Variant const& value = members.getVariantAt(i);
        // Skips empty slots, which saveBlock stores as non-objects, and keys that name no slot.
        if (!value.isObject() || !Sarvik::Slot::isNameValid(members.getNameAt(i).getCharPointer()))
            continue;
        Variant const& model = value.objectValue().get("Model");
        if (model.isString())
            models.add(model.stringValue());
    }
    return models;
}
