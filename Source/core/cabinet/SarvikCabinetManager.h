#pragma once

#include "Source/core/SarvikCabinetSource.h"

#include "Source/core/cabinet/SarvikCabinet.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/CriticalSection.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/runtime/Singleton.h"
#include "tavrel_core/text/String.h"
#include "tavrel_core/threads/Thread.h"

#include <atomic>
#include <type_traits>

/** Where the installed cabinet archives lie: the cabinet folder and the archives' extension
    (without a dot). The application hands the plug-in's properties to the manager through this. */
class SarvikCabinetFolders
{
public:
    virtual ~SarvikCabinetFolders() = default;
    virtual Tavrel::File const& getCabinetFolder() const = 0;
    virtual Tavrel::String getCabinetExtension() const = 0;
};

/** The process-wide catalogue of the cabinet archives in the cabinet folder.

    The folder is listed once, when the manager is built; the catalogue is sorted by name, byte-wise,
    and a cabinet's index is its place in it for the life of the process. Each archive is read only
    when somebody asks for it, on the asking thread, under that cabinet's own lock; whether reading
    succeeded is remembered, so a broken archive is not read again until resetFailedCabinetsState().
    A cabinet that was loaded is never replaced, so the pointers getCabinet() gives out (and the grids
    inside) stay valid until the manager is destroyed.

    The singleton instance takes its folder from the folders given to setDefaultFolders() before the
    first getInstance(); without them its catalogue is empty. */
class SarvikCabinetManager : public SarvikCabinetSource, public Tavrel::Singleton<SarvikCabinetManager>
{
public:
    /** A folder to list and the extension of the archives in it. */
    struct CabinetSource
    {
        Tavrel::File folder;
        Tavrel::String extension;
    };

    /** A catalogued archive. */
    struct CabinetReference
    {
        enum LoadState : int
        {
            notLoaded = 0,
            loading = 1,
            loaded = 2,
            unreadable = 3, ///< the file could not be read
            invalid = 4     ///< read, but not a valid cabinet archive
        };

        /** The load state, readable without the cabinet's lock. */
        struct State
        {
            std::atomic<int> value{notLoaded};
            State() = default;
            State(State const& other) noexcept : value(other.value.load(std::memory_order_acquire)) {}
            State& operator=(State const& other) noexcept
            {
                value.store(other.value.load(std::memory_order_acquire), std::memory_order_release);
                return *this;
            }
            int get() const noexcept { return value.load(std::memory_order_acquire); }
            void set(int s) noexcept { value.store(s, std::memory_order_release); }
            using TavrelRelocatable = std::true_type;
        };

        CabinetSource const* source = nullptr;
        /** The file name without extension: the name stored in "Cab1Model" and "Cab2Model". */
        Tavrel::String name;
        State loadState;

        using TavrelRelocatable = std::true_type;

        /** Same name (the catalogue holds each file once). */
        bool operator==(CabinetReference const& other) const noexcept { return name.equals(other.name); }

        int getLoadState() const noexcept { return loadState.get(); }
        bool hasFailed() const noexcept
        {
            int const s = loadState.get();
            return s == unreadable || s == invalid;
        }

        /** The name before the last occurrence of the separator, trimmed of spaces; empty when the
            separator does not occur. */
        static Tavrel::String getCabinetNameWithoutMicrophone(CabinetReference const& reference,
                                                              Tavrel::String const& separator);

        /** Byte-wise order of the names (capitals before small letters). */
        class NameComparator : public Tavrel::AbstractComparator<CabinetReference>,
                               public Tavrel::Singleton<NameComparator>
        {
        public:
            int compare(CabinetReference const& a, CabinetReference const& b) const override;
            bool equals(CabinetReference const& a, CabinetReference const& b) const override;
        };
    };

    /** Loads one cabinet when run. */
    class CabinetLoadTask : public Tavrel::Runnable
    {
    public:
        CabinetLoadTask(SarvikCabinetManager& owner, int cabinetIndex) : manager(owner), index(cabinetIndex) {}
        void run() override { manager.loadCabinet(index); }

    private:
        SarvikCabinetManager& manager;
        int index;
    };

    /** The separator between cabinet and microphone in cabinet names. */
    static constexpr char const* microphoneSeparator = "-";
    /** Largest archive file that is read, in bytes. */
    static constexpr long long maximumArchiveFileBytes = 256ll << 20;

    /** The folders of the singleton instance; call before the first getInstance(). The object must
        live as long as the process (the plug-in's properties do). */
    static void setDefaultFolders(SarvikCabinetFolders const* folders) noexcept;

    /** The singleton's constructor: lists the folders given to setDefaultFolders(), if any. */
    SarvikCabinetManager();
    /** A catalogue of the archives with that extension (no dot, or with a leading dot) in `folder`. */
    SarvikCabinetManager(Tavrel::File const& folder, Tavrel::String const& extension);
    ~SarvikCabinetManager();

    /** Loads the cabinet of that index, once: "KO" for an index outside the catalogue or a cabinet
        in a failed state, "OK" when it is already loaded, "KO" when the file cannot be read, else
        the cabinet's own result. */
    Tavrel::Result loadCabinet(int index) override;

    /** The loaded cabinet of that index (loaded first when needed); the transparent cabinet for an
        index outside the catalogue or a cabinet that cannot be loaded. Never null. */
    SarvikCabinet const* getCabinet(int index);

    SarvikCabinet const* getTransparentCabinet() const { return &SarvikCabinet::getTransparentCabinet(); }

    bool containsCabinet(Tavrel::String const& name) const override { return getCabinetIndex(name) >= 0; }
    /** Index of the first cabinet with exactly that name; -1 when none. */
    int getCabinetIndex(Tavrel::String const& name) const override;

    // As the main chain's cabinet source: grids and loads of loaded cabinets, the transparent
    // cabinet's for any other index.
    Tavrel::RadialIR4DGrid const* getCabinetGrid(int index) override;
    Tavrel::SpeakerReactiveLoad getCabinetLoad(int index) override;
    Tavrel::RadialIR4DGrid const* getTransparentGrid() const override;
    Tavrel::SpeakerReactiveLoad getTransparentLoad() const override;

    /** The next (previous) cabinet from `index` (-1 … n − 1), wrapping, that is not in a failed
        state; with `load` each candidate is loaded before it is judged. -1 when none qualifies. */
    int getNextValidCabinetIndex(int index, bool load);
    int getPreviousValidCabinetIndex(int index, bool load);

    /** Every cabinet in a failed state goes back to "not loaded", to be read again when asked for. */
    void resetFailedCabinetsState();

    Tavrel::Array<CabinetReference> const& getCabinetReferences() const noexcept { return references; }

private:
    void addSource(Tavrel::File const& folder, Tavrel::String const& extension);
    void buildCatalogue();
    bool readFile(CabinetReference const& reference,
                  Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>& bytes) const;
    bool isUsable(int index) const noexcept { return !references[index].hasFailed(); }

    Tavrel::Array<CabinetReference> references;
    Tavrel::OwnedPointersArray<SarvikCabinet> cabinets;
    Tavrel::OwnedPointersArray<CabinetLoadTask> loadTasks;
    Tavrel::OwnedPointersArray<Tavrel::Thread> loadThreads;
    Tavrel::OwnedPointersArray<Tavrel::CriticalSection> locks;
    Tavrel::OwnedPointersArray<CabinetSource> sources;
};
