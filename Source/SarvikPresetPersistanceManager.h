#pragma once

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"

/** The plug-in's bank files: one JSON file per bank in the presets folder, read and written by the
    core library's JSON bank storage (writes go to a temporary file that replaces the bank file only
    when complete). Bank files need no conversion before they are read: bringing old banks up to
    date is the backward-compatibility handler's work, which the callers pass to loadFromFile.

    No state: any thread may use it, but one file is never written from two threads at once. */
class SarvikPresetPersistanceManager : public Tavrel::JSONProgramBankPersistenceManager
{
public:
    SarvikPresetPersistanceManager() = default;
    ~SarvikPresetPersistanceManager() override = default;

    /** Always succeeds ("OK", 0): the file, the program and the handler are not looked at. */
    Tavrel::Result
    updateFileFormatToLatestVersion(Tavrel::File const& file, Tavrel::Program const& prototype,
                                    Tavrel::ProgramBackwardCompatibilityHandler const* handler) const override;

    /** The JSON storage's reading, its result unchanged: a failure leaves the bank as it was. */
    Tavrel::Result loadFromFile(Tavrel::File const& file, Tavrel::ProgramBank& bank,
                                Tavrel::ProgramBackwardCompatibilityHandler const* handler) const override;
};
