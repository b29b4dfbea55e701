#pragma once

#include <juce_graphics/juce_graphics.h>

/** Images from the plug-in's resource archives (zip files with the extension "rsc" in the
    resources folder). This first form opens the archive on every call and caches nothing. */
struct SarvikResourceLoader
{
    /** The image stored under `imageName` in the archive named `archiveName`; a null image when the
        archive, the entry or its decoding is missing. Entry names are looked up, never used as paths;
        the archive name must be a plain file name. */
    static juce::Image getImage(juce::String const& archiveName, juce::String const& imageName);
};
