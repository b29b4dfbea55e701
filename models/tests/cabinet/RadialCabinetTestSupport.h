#pragma once

// Helpers of the radial cabinet's source and processor tests: a kernel target that records what it
// is given, the kernel a builder makes for a position, and a bounded wait for the rebuild thread.

#include "models/cabinet/CabinetRebuildThread.h"
#include "models/cabinet/RadialIR4DKernelBuilder.h"
#include "models/cabinet/RadialIR4DKernelSource.h"
#include "models/tests/cabinet/CabinetGridTestSupport.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace CabinetTest
{

/** Keeps a copy of every kernel it is given. */
class RecordingTarget : public Tavrel::RadialIR4DKernelSource::Target
{
public:
    void setKernel(const float* kernel, int length) override
    {
        std::lock_guard<std::mutex> const guard(lock);
        kernels.emplace_back(kernel, kernel + length);
    }

    std::size_t count() const
    {
        std::lock_guard<std::mutex> const guard(lock);
        return kernels.size();
    }

    std::vector<float> last() const
    {
        std::lock_guard<std::mutex> const guard(lock);
        return kernels.empty() ? std::vector<float>() : kernels.back();
    }

private:
    mutable std::mutex lock;
    std::vector<std::vector<float>> kernels;
};

/** The kernel a builder makes for a position as it stands, with its gain, at a rate. */
inline std::vector<float> builtKernel(const Tavrel::RadialIR4DGrid& grid, const Tavrel::RadialIR4DPosition& position,
                                      float rate)
{
    Tavrel::RadialIR4DKernelRequest request;
    position.fillRequest(&grid, request);
    request.gain = position.getGain();
    request.sampleRate = rate;
    Tavrel::RadialIR4DKernelBuilder builder;
    builder.build(request);
    return std::vector<float>(builder.getKernel(), builder.getKernel() + builder.getKernelLength());
}

/** The kernel for a copy of the position refreshed against the grid. */
inline std::vector<float> refreshedKernel(const Tavrel::RadialIR4DGrid& grid, Tavrel::RadialIR4DPosition position,
                                          float rate)
{
    position.refresh(grid);
    return builtKernel(grid, position, rate);
}

/** Waits (10 s at most) until a source or processor has no rebuild pending; false on time-out. */
template <typename Rebuilding>
bool waitUntilBuilt(const Rebuilding& r)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.isRebuildPending())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

/** A small noise grid, a rebuild thread and a recording target, for one kernel source. */
struct SourceFixture
{
    std::unique_ptr<SyntheticGrid> grid = makeNoiseGrid(2, 2, 2, 2, 64, 48000.0f);
    Tavrel::CabinetRebuildThread thread;
    RecordingTarget target;
};

} // namespace CabinetTest
