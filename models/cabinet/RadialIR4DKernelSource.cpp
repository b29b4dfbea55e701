/*
 * Carries microphone state from the processing thread to whichever thread builds kernels.
 * refreshIR() publishes a numbered request and schedules the job; rebuild() and rebuildNow() both
 * end in buildLatest(), which builds an unbuilt request and passes the kernel to the target.
 * Comparing the requested and built numbers shows whether a kernel is still due.
 */
#include "models/cabinet/RadialIR4DKernelSource.h"

namespace Tavrel
{

RadialIR4DKernelSource::RadialIR4DKernelSource(const RadialIR4DGrid* grid, float rate, float areaSize, float originX,
                                               float originY, Target& kernelTarget, CabinetRebuildThread& rebuildThread)
    : position(areaSize, originX, originY),
      handler(grid),
      sampleRate(rate),
      target(kernelTarget),
      thread(rebuildThread),
      pendingHandler(grid)
{
    // Registered first, because refreshState() already schedules this job.
    thread.add(*this);
    refreshState();
    rebuildNow();
}

RadialIR4DKernelSource::~RadialIR4DKernelSource()
{
    // Runs in the destructor's body, while the lock, requests and builder that rebuild() uses
    // still exist.
    thread.remove(*this);
}

void RadialIR4DKernelSource::refreshState() noexcept
{
    // Without a grid the position keeps its derived state, but a request is still posted.
    if (handler != nullptr)
        position.refresh(*handler);
    refreshIR();
}

void RadialIR4DKernelSource::refreshIR() noexcept
{
    RadialIR4DKernelRequest& request = requests.getSpare();
    position.fillRequest(handler, request);
    request.gain = position.getGain();
    request.sampleRate = sampleRate;
    // A relaxed load is enough: only the processing thread writes this counter.
    request.generation = requested.load(std::memory_order_relaxed) + 1;
    requests.publishSpare();
    // Raised only after publishing, so a thread that sees the new number can also find its
    // request.
    requested.store(request.generation, std::memory_order_release);
    thread.schedule(*this);
}

bool RadialIR4DKernelSource::setIRHandler(const RadialIR4DGrid* grid) noexcept
{
    if (grid == nullptr || grid == handler)
        return false;
    handler = grid;
    // Must precede refreshState(), which puts the gain into the request.
    position.copyRenderSettings(*grid);
    refreshState();
    return true;
}

bool RadialIR4DKernelSource::takePendingHandler() noexcept
{
    if (!pendingHandler.update())
        return false;
    // The result is ignored: even a grid already in use counts as an arrival, so the caller
    // returns true.
    setIRHandler(pendingHandler.get());
    return true;
}

void RadialIR4DKernelSource::setIRHandlerAsync(const RadialIR4DGrid* grid)
{
    pendingHandler.publish(grid);
}

void RadialIR4DKernelSource::setSampleRate(float rate) noexcept
{
    sampleRate = rate;
    refreshIR();
}

void RadialIR4DKernelSource::rebuildNow()
{
    // If the rebuild thread is mid-build, this waits and then finds nothing left to do unless a
    // newer request has arrived.
    std::lock_guard<std::mutex> const guard(buildLock);
    buildLatest();
}

void RadialIR4DKernelSource::startRebuildThread()
{
    thread.start();
}

void RadialIR4DKernelSource::rebuild()
{
    std::lock_guard<std::mutex> const guard(buildLock);
    buildLatest();
}

void RadialIR4DKernelSource::buildLatest()
{
    // Only a request not built yet is built: rebuilding the same one would restart the target's
    // convolution from silence for nothing.
    if (!requests.update())
        return;
    lastBuilt = requests.get();
    builder.build(lastBuilt);
    target.setKernel(builder.getKernel(), builder.getKernelLength());
    // Stored after setKernel() returns, so equal counters mean the target has the kernel. If
    // requests 5, 6 and 7 arrive before a build, building 7 settles all three.
    built.store(lastBuilt.generation, std::memory_order_release);
}

RadialIR4DKernelRequest RadialIR4DKernelSource::getLastBuiltRequest() const
{
    // Locked because a running build may be overwriting lastBuilt during the copy.
    std::lock_guard<std::mutex> const guard(buildLock);
    return lastBuilt;
}

int RadialIR4DKernelSource::getBufferCapacity() const
{
    std::lock_guard<std::mutex> const guard(buildLock);
    return builder.getBufferCapacity();
}

int RadialIR4DKernelSource::getFilterKernelLength() const
{
    std::lock_guard<std::mutex> const guard(buildLock);
    return builder.getFilterKernelLength();
}

} // namespace Tavrel
