/*
 * Keeps the favourites as bank and preset pairs in memory and mirrors them in a JSON file.
 * Construction loads the list through reload(). Lookups then use memory alone, while each change
 * edits the list first and calls persist(), which writes the whole list out again. A change that
 * alters nothing returns success without touching the file. When loading rejects the file and it
 * cannot be renamed either, a flag makes persist() fail before it opens anything.
 */
#include "Source/SarvikFavoritePresetsHandler.h"

#include "Source/PluginProperties.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/json/Variant.h"

#include <cstdio>

namespace
{
Tavrel::String toTavrel(juce::String const& text)
{
    return Tavrel::String(text.toRawUTF8());
}
juce::String toJuce(Tavrel::String const& text)
{
    // A null character pointer becomes an empty literal, so fromUTF8() gets a real string in
    // either case.
    return juce::String::fromUTF8(text.getCharPointer() != nullptr ? text.getCharPointer() : "");
}
} // namespace

SarvikFavoritePresetsHandler::SarvikFavoritePresetsHandler()
    : SarvikFavoritePresetsHandler(Tavrel::Singleton<PluginProperties const>::getInstance().getFavoritePresetsFile())
{}

SarvikFavoritePresetsHandler::SarvikFavoritePresetsHandler(Tavrel::File const& favouritesFile) : file(favouritesFile)
{
    reload();
}

void SarvikFavoritePresetsHandler::reload()
{
    // Cleared first, so every early return below leaves an empty list. A missing file is not
    // damage: nothing is set aside.
    favorites.clear();
    if (!file.existsAsFile())
        return;
    Tavrel::FileInputStream stream(file);
    // The limit is 8 << 20 = 8388608 bytes: a file of exactly that size is still read.
    if (!stream.getResult().wasOk() || stream.getTotalLength() > maximumFileSize)
    {
        setAsideDamagedFile();
        return;
    }
    Tavrel::String const text = stream.readEntireStreamAsString();
    // The text is in memory by now, so the file is released before the branch below may rename it.
    stream.close();
    Tavrel::Variant root;
    if (Tavrel::JSONParser::parse(text, root).failed() || !root.isObject()
        || !root.objectValue().get("Favorites").isArray())
    {
        setAsideDamagedFile();
        return;
    }
    for (Tavrel::Variant const& element : root.objectValue().get("Favorites").arrayValue())
    {
        // A malformed entry is skipped without condemning the file. The next write drops it from
        // disk, as persist() writes only what is in the list.
        if (!element.isObject())
            continue;
        Tavrel::Variant const& bank = element.objectValue().get("Bank");
        Tavrel::Variant const& preset = element.objectValue().get("Preset");
        if (bank.isString() && preset.isString())
            favorites.add({toJuce(bank.stringValue()), toJuce(preset.stringValue())});
    }
}

void SarvikFavoritePresetsHandler::setAsideDamagedFile()
{
    std::string const original = file.getFullPath().toStdString();
    // Tries ".damaged", then ".damaged-2" up to ".damaged-999". Only a name already taken leads to
    // the next number; a failed rename ends the search, and so does running out of names.
    for (int n = 1; n < 1000; ++n)
    {
        std::string const candidate = original + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        // An earlier set-aside file must survive, and rename() replaces an existing target on
        // POSIX systems.
        if (Tavrel::File(Tavrel::String(candidate.c_str())).exists())
            continue;
        if (std::rename(original.c_str(), candidate.c_str()) == 0)
        {
            setAside = Tavrel::File(Tavrel::String(candidate.c_str()));
            return;
        }
        break;
    }
    // It could not be moved: keep it rather than overwrite it with the empty list.
    writesRefused = true;
}

bool SarvikFavoritePresetsHandler::isFavorite(juce::String const& bank, juce::String const& preset) const
{
    for (FavoritePreset const& f : favorites)
        if (f.bank.equalsIgnoreCase(bank) && f.preset.equalsIgnoreCase(preset))
            return true;
    return false;
}

Tavrel::Result SarvikFavoritePresetsHandler::addFavorite(juce::String const& bank, juce::String const& preset)
{
    // "LEAD" counts as present when "Lead" is stored for the same bank, and the stored spelling
    // stays.
    if (isFavorite(bank, preset))
        return Tavrel::Result(true, "OK", 0);
    favorites.add({bank, preset});
    return persist();
}

Tavrel::Result SarvikFavoritePresetsHandler::removeFavorite(juce::String const& bank, juce::String const& preset)
{
    bool removed = false;
    // Runs backwards because remove() shifts later entries down. With A, B, B, removing B takes
    // index 2, then 1, and skips none. The loop does not stop at a match, since reload() can bring
    // in duplicates.
    for (int i = favorites.size() - 1; i >= 0; --i)
        if (favorites.getReference(i).bank.equalsIgnoreCase(bank)
            && favorites.getReference(i).preset.equalsIgnoreCase(preset))
        {
            favorites.remove(i);
            removed = true;
        }
    return removed ? persist() : Tavrel::Result(true, "OK", 0);
}

Tavrel::Result SarvikFavoritePresetsHandler::removeFavoritesFromBank(juce::String const& bank)
{
    bool removed = false;
    for (int i = favorites.size() - 1; i >= 0; --i)
        if (favorites.getReference(i).bank == bank)
        {
            favorites.remove(i);
            removed = true;
        }
    return removed ? persist() : Tavrel::Result(true, "OK", 0);
}

Tavrel::Result SarvikFavoritePresetsHandler::updateBankName(juce::String const& oldBank, juce::String const& newBank)
{
    bool changed = false;
    for (FavoritePreset& f : favorites)
        if (f.bank == oldBank)
        {
            f.bank = newBank;
            changed = true;
        }
    return changed ? persist() : Tavrel::Result(true, "OK", 0);
}

Tavrel::Result SarvikFavoritePresetsHandler::updatePresetName(juce::String const& bank, juce::String const& oldPreset,
                                                              juce::String const& newPreset)
{
    bool changed = false;
    // The bank must match too, so a preset of the same name in another bank keeps its name.
    for (FavoritePreset& f : favorites)
        if (f.bank == bank && f.preset == oldPreset)
        {
            f.preset = newPreset;
            changed = true;
        }
    return changed ? persist() : Tavrel::Result(true, "OK", 0);
}

Tavrel::Result SarvikFavoritePresetsHandler::persist() const
{
    if (writesRefused)
    {
        lastWrite = Tavrel::Result::failure(
            Tavrel::String("The favourites file could not be read and is kept as it is: ") + file.getFullPath());
        return lastWrite;
    }
    // Typed as an array from the start, so even an empty list has the type reload() demands.
    Tavrel::Variant list(Tavrel::Variant::Type::Array);
    for (FavoritePreset const& f : favorites)
    {
        Tavrel::Variant entry(Tavrel::Variant::Type::Object);
        entry.objectValue().set("Bank", Tavrel::Variant(toTavrel(f.bank)));
        entry.objectValue().set("Preset", Tavrel::Variant(toTavrel(f.preset)));
        list.arrayValue().add(entry);
    }
    Tavrel::Variant root(Tavrel::Variant::Type::Object);
    root.objectValue().set("Favorites", list);
    Tavrel::String const text = Tavrel::JSONSerializer::serialize(root);

    Tavrel::ReplacingFileOutputStream stream(file, 16384);
    bool const written = stream.write(text.getCharPointer() != nullptr ? text.getCharPointer() : "");
    Tavrel::Result const committed = stream.commit();
    // Success needs both the write and the commit.
    lastWrite = written && committed.wasOk()
                    ? Tavrel::Result(true, "OK", 0)
                    : Tavrel::Result::failure(Tavrel::String("Error writing file: ") + file.getFullPath());
    return lastWrite;
}
