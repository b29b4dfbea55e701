#pragma once

#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/runtime/Singleton.h"

#include <juce_core/juce_core.h>

/** The favourite presets, each named by its bank and its own name, mirrored in the favourites file
    "FavoritePresets.ahf" of the presets folder: { "Favorites" : [ { "Bank" : ..., "Preset" : ... } ] }.

    One handler per process (Tavrel::Singleton<SarvikFavoritePresetsHandler>), used on the message
    thread only. The file is read once, when the handler is made; afterwards the list in memory is
    authoritative and every change that alters it rewrites the file whole, atomically (a new file
    is written beside it and moved over it only when complete).

    A favourites file that exists but cannot be read as favourites is never overwritten: it is moved
    aside to "FavoritePresets.ahf.damaged" (or ".damaged-2" …) and the list starts empty; if it
    cannot be moved, later writes are refused so that it is not lost.

    Membership (isFavorite, addFavorite, removeFavorite) compares names ignoring case; the
    maintenance operations that follow bank and preset renames and deletions compare exactly. */
class SarvikFavoritePresetsHandler : public Tavrel::Singleton<SarvikFavoritePresetsHandler>
{
public:
    struct FavoritePreset
    {
        juce::String bank;
        juce::String preset;
    };

    /** The favourites file of the plug-in's presets folder. */
    SarvikFavoritePresetsHandler();
    /** Another favourites file (tests, tools). */
    explicit SarvikFavoritePresetsHandler(Tavrel::File const& favouritesFile);

    void reload();
    /** Each change returns the result of writing the file (success when nothing changed); a
        failed write keeps the change in memory and is for the caller to tell the user. */
    Tavrel::Result addFavorite(juce::String const& bank, juce::String const& preset);
    Tavrel::Result removeFavorite(juce::String const& bank, juce::String const& preset);
    bool isFavorite(juce::String const& bank, juce::String const& preset) const;
    Tavrel::Result removeFavoritesFromBank(juce::String const& bank);
    Tavrel::Result updateBankName(juce::String const& oldBank, juce::String const& newBank);
    Tavrel::Result updatePresetName(juce::String const& bank, juce::String const& oldPreset,
                                    juce::String const& newPreset);

    /** Writes the whole list; the change stays in memory when the write fails (the result tells). */
    Tavrel::Result persist() const;

    juce::Array<FavoritePreset> const& getFavorites() const noexcept { return favorites; }
    /** The result of the last write attempt ("OK" before any). */
    Tavrel::Result const& getLastWriteResult() const noexcept { return lastWrite; }
    /** Where a damaged favourites file was moved at load; empty when none was. */
    Tavrel::File const& getSetAsideFile() const noexcept { return setAside; }

    /** The largest favourites file read; a larger one counts as damaged. */
    static constexpr long long maximumFileSize = 8LL << 20;

private:
    void setAsideDamagedFile();

    Tavrel::File file;
    juce::Array<FavoritePreset> favorites;
    Tavrel::File setAside;
    bool writesRefused = false;
    mutable Tavrel::Result lastWrite = Tavrel::Result(true, "OK", 0);
};
