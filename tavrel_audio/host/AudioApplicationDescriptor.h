#pragma once

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_core/files/File.h"

namespace Tavrel
{

/** The identity of an audio plug-in: the application descriptor plus its channel counts, its
    sample precision and where, under which extension, its program banks are stored.

    Set up once by the application's own subclass and only read afterwards; no lock. */
class AudioApplicationDescriptor : public ApplicationDescriptor
{
public:
    /** Two inputs, two outputs, single precision, no banks folder, extension "json". */
    AudioApplicationDescriptor();
    ~AudioApplicationDescriptor() override;

    virtual int getNumInputChannels() const;
    virtual int getNumOutputChannels() const;
    virtual bool isDoublePrecision() const;
    /** The banks folder when it exists as a directory; otherwise the process-wide fallback
        "${documents}/<vendor>/<name>/Banks", computed once from the first descriptor that needs
        it and shared by every descriptor afterwards. The fallback is not created here. */
    virtual File getProgramBanksFolder() const;
    virtual String const& getProgramBanksExtension() const;

    virtual void setNumInputChannels(int count);
    virtual void setNumOutputChannels(int count);
    virtual void setDoublePrecision(bool shouldUseDoublePrecision);
    virtual void setProgramBanksFolder(File const& folder);
    virtual void setProgramBanksExtension(String const& extension);

private:
    int numInputChannels = 2;
    int numOutputChannels = 2;
    bool doublePrecision = false;
    File programBanksFolder;
    String programBanksExtension;
};

} // namespace Tavrel
