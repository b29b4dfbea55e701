#pragma once

/** The built-in programs, compiled in. */
struct SarvikFactoryPresets
{
    /** The factory program "Balanced Start" in the programs' JSON form, a zero-terminated text:
        Source/core/resources/FactoryProgram.json, compiled in. The file is written by
        tools/factory_program; the tests check it against its values and against the tool. */
    static char const* const default_program;
};
