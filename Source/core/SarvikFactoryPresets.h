#pragma once

/** The built-in programs, compiled in. */
struct SarvikFactoryPresets
{
    /** The factory program "Balanced Start" in the programs' JSON form (one line). It is written by
        tools/factory_program; the tests check it against its values. */
    static char const* const default_program;
};
