#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <type_traits>

/** Base of the editor's process-wide objects (look-and-feels, typefaces): one instance, made on
    the first call of getInstance() and shared by every plug-in instance of the process. Unlike a
    function-local static it is deleted when JUCE shuts down (a host unloading the plug-in shuts
    JUCE down before it unloads the module, and JUCE objects must not outlive that); the next call
    after a new start of JUCE makes a new one.

        class PopupLookAndFeel : public PopupLookAndFeelImpl, public SharedUntilShutdown<PopupLookAndFeel> {};

    Creation is thread-safe. The references handed out stay valid until JUCE shuts down. */
template <typename T>
class SharedUntilShutdown : private juce::DeletedAtShutdown
{
public:
    static T& getInstance()
    {
        if (T* existing = slot().load(std::memory_order_acquire))
            return *existing;
        std::lock_guard<std::mutex> const lock(creationMutex());
        if (T* existing = slot().load(std::memory_order_relaxed))
            return *existing;
        // For a look-and-feel the desktop is made first so that it outlives the instance: JUCE
        // deletes its shutdown objects newest first, and a look-and-feel's destruction consults
        // the desktop.
        if constexpr (std::is_base_of_v<juce::LookAndFeel, T>)
            juce::Desktop::getInstance();
        T* const created = new T();
        slot().store(created, std::memory_order_release);
        return *created;
    }

    /** Whether an instance exists now (none before first use and after JUCE's shutdown). */
    static bool exists() noexcept { return slot().load(std::memory_order_acquire) != nullptr; }

    SharedUntilShutdown(SharedUntilShutdown const&) = delete;
    SharedUntilShutdown& operator=(SharedUntilShutdown const&) = delete;

protected:
    SharedUntilShutdown() = default;
    ~SharedUntilShutdown() override { slot().store(nullptr, std::memory_order_release); }

private:
    // Trivially destructible, so still usable while other statics are destroyed at exit.
    static std::atomic<T*>& slot() noexcept
    {
        static std::atomic<T*> instance{nullptr};
        return instance;
    }
    static std::mutex& creationMutex() noexcept
    {
        static std::mutex mutex;
        return mutex;
    }
};
