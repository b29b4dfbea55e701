/*
 * Stores a plug-in's channel counts, precision and bank location as plain values, with setters
 * that check nothing. Only the folder getter makes a decision, and it makes it anew on each call,
 * so its answer can change while the stored folder stays the same.
 */
#include "tavrel_audio/host/AudioApplicationDescriptor.h"

namespace Tavrel
{

AudioApplicationDescriptor::AudioApplicationDescriptor() : programBanksExtension("json") {}

AudioApplicationDescriptor::~AudioApplicationDescriptor() = default;

int AudioApplicationDescriptor::getNumInputChannels() const
{
    return numInputChannels;
}
int AudioApplicationDescriptor::getNumOutputChannels() const
{
    return numOutputChannels;
}
bool AudioApplicationDescriptor::isDoublePrecision() const
{
    return doublePrecision;
}

File AudioApplicationDescriptor::getProgramBanksFolder() const
{
    if (programBanksFolder.existsAsDirectory())
        return programBanksFolder;

    // Built once per process from whichever descriptor asks first (thread-safe static init).
    static File const fallback(String("${documents}/") + getVendor() + "/" + getName() + "/Banks");
    // A vendor or name changed after the first use no longer affects this path, so both must be
    // set before the first call that gets here.
    return fallback;
}

String const& AudioApplicationDescriptor::getProgramBanksExtension() const
{
    return programBanksExtension;
}

void AudioApplicationDescriptor::setNumInputChannels(int count)
{
    numInputChannels = count;
}
void AudioApplicationDescriptor::setNumOutputChannels(int count)
{
    numOutputChannels = count;
}
void AudioApplicationDescriptor::setDoublePrecision(bool shouldUseDoublePrecision)
{
    doublePrecision = shouldUseDoublePrecision;
}
void AudioApplicationDescriptor::setProgramBanksFolder(File const& folder)
{
    programBanksFolder = folder;
}
void AudioApplicationDescriptor::setProgramBanksExtension(String const& extension)
{
    programBanksExtension = extension;
}

} // namespace Tavrel
