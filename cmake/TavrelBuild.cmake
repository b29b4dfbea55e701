# Shared build rules: warnings, DSP floating-point flags, sanitizers, and the helpers that turn
# a folder into a library with its tests, fuzzers and benchmarks.

set(TAVREL_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
get_filename_component(TAVREL_ROOT "${TAVREL_ROOT}" ABSOLUTE)

# Flags for our own code only (never for JUCE's module sources).
set(TAVREL_WARNING_FLAGS -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wno-unused-parameter)
# Exact IEEE arithmetic: DSP results are compared bit for bit and NaN checks must work.
set(TAVREL_FP_FLAGS -ffp-contract=off -fno-fast-math -msse2)

# Debug information: line tables and function names (-g1) are all that the sanitizers' and
# debuggers' stack traces need, and they keep the full build a third of its size with full -g
# (some seventy test programs link the whole of JUCE). Full -g is one option away for a
# debugging session.
option(TAVREL_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
if(NOT TAVREL_FULL_DEBUG_INFO)
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

# LLVM's linker: the build links some four hundred programs (each test file is one), several
# times faster than the system's default linker does.
find_program(TAVREL_LLD ld.lld)
option(TAVREL_USE_LLD "Link with LLVM's linker where it is installed" ON)
if(TAVREL_USE_LLD AND TAVREL_LLD)
    add_link_options(-fuse-ld=lld)
endif()

option(TAVREL_PRECOMPILE_HEADERS "Precompile the platform headers of the libraries that ask for it" ON)

set(TAVREL_SANITIZER_FLAGS "")
if(TAVREL_SANITIZE STREQUAL "address")
    set(TAVREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(TAVREL_SANITIZE STREQUAL "thread")
    set(TAVREL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TAVREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TAVREL_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(TAVREL_SANITIZER_FLAGS)
    add_compile_options(${TAVREL_SANITIZER_FLAGS})
    add_link_options(${TAVREL_SANITIZER_FLAGS})
    # Compressed debug sections (the sanitizers' symbolizers read them): JUCE's Debug flags ask
    # for full -g again after ours.
    add_compile_options(-gz)
    add_link_options(-gz)
    # Test programs linked at a fixed address: no dynamic relocations for the sanitizers' data.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The address-sanitizer build (Debug: assertions on) optimises lightly, as the sanitizer's authors
# advise: at -O0 its long renders and the window tests' painting are several times slower. JUCE's
# recommended flags (-g -O0 in Debug, nothing else here) are left out of that build for it.
if(TAVREL_SANITIZE STREQUAL "address")
    add_compile_options($<$<CONFIG:Debug>:-O1>)
endif()

if(TAVREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TAVREL_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage instrumentation everywhere; the fuzzer entry point is linked into the fuzz targets only.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# tavrel_embed_binary_data(OUTPUT NAMESPACE name=path...): writes the source of
# cmake/EmbedBinaryData.cmake (each file as an array of bytes) while the build is configured, again
# whenever a file it embeds or the script is newer than it; a change of those files configures the
# build anew. Not a build step: a step that writes a library's source waits for every library that
# one links, and all the library's sources would wait for the step.
function(tavrel_embed_binary_data output namespace)
    set(inputs "${TAVREL_ROOT}/cmake/EmbedBinaryData.cmake")
    foreach(entry ${ARGN})
        string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
        list(APPEND inputs "${path}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})
    set(stale FALSE)
    foreach(input ${inputs})
        if("${input}" IS_NEWER_THAN "${output}")
            set(stale TRUE)
        endif()
    endforeach()
    if(stale)
        get_filename_component(folder "${output}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        string(REPLACE ";" "|" entries "${ARGN}")
        execute_process(COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${output}" "-DNAMESPACE=${namespace}" "-DENTRIES=${entries}"
                                -P "${TAVREL_ROOT}/cmake/EmbedBinaryData.cmake"
                        RESULT_VARIABLE embedded)
        if(NOT embedded EQUAL 0)
            message(FATAL_ERROR "Could not write ${output}")
        endif()
    endif()
endfunction()

function(tavrel_our_flags target)
    target_compile_options(${target} PRIVATE ${TAVREL_WARNING_FLAGS} ${TAVREL_FP_FLAGS})
endfunction()

# Test files, relative to the repository, whose tests start the system's own threads without being
# about them: the shared cabinet rebuild thread (a positional cabinet given a block size), the
# application's host-parameter hand-over and posted-MIDI threads (an application prepared to play),
# the update checker's pool (an editor window), the bridge's posted-MIDI thread, the looper's job
# workers (a render through the looper's dialog). Their tests run in the ThreadSanitizer build too.
# scripts/find-threaded-tests.sh lists the tests of a build that start such a thread unlabelled.
set(TAVREL_THREADED_TEST_FILES
    Source/tests/BoardAndRackPagesTest.cpp
    Source/tests/SlotDragTest.cpp
    Source/core/tests/BlockRoutingAllocationTest.cpp
    Source/core/tests/CabinetStandInTest.cpp
    Source/core/tests/ChainCabinetsTest.cpp
    Source/core/tests/MainChainTest.cpp
    Source/tests/AmplifierPageTest.cpp
    Source/tests/AmplifierPanelTest.cpp
    Source/tests/ApplicationLatencyTest.cpp
    Source/tests/ApplicationMidiLearnTest.cpp
    Source/tests/AudioApplicationTest.cpp
    Source/tests/CabinetMicPositionerRenderTest.cpp
    Source/tests/CabinetPageControlsTest.cpp
    Source/tests/CabinetPageTest.cpp
    Source/tests/ControllerRenderTest.cpp
    Source/tests/ControllerTest.cpp
    Source/tests/DualDelayPanelTest.cpp
    Source/tests/EditorHeaderTest.cpp
    Source/tests/EditorPresetMenuTest.cpp
    Source/tests/EditorStandaloneAppTest.cpp
    Source/tests/EditorWindowIdleTest.cpp
    Source/tests/EditorWindowTest.cpp
    Source/tests/EqualizerPageTest.cpp
    Source/tests/FooterTest.cpp
    Source/tests/InputCalibrationPopupTest.cpp
    Source/tests/LooperRenderDialogTest.cpp
    Source/tests/ModuleEditorControllerTest.cpp
    Source/tests/ReverbChorusPanelsTest.cpp
    Source/tests/SoftwareUpdatePopupTest.cpp
    Source/tests/StompboxPanelsTest.cpp
    Source/tests/TransposeSettingsPopupTest.cpp
    Source/tests/TunerPopupTest.cpp
    models/tests/cabinet/CabinetDelaySweepTest.cpp
    models/tests/cabinet/PositionalCabinetCoreTest.cpp
    models/tests/cabinet/PositionalCabinetTest.cpp
    tavrel_audio/juce_tests/MidiDispatchTest.cpp)

# Test labels. Every test carries the name of the library it tests; the tests of a file whose name
# ends in "ConcurrencyTest.cpp" (threads, hand-overs, races), and those of the files above, also
# carry "concurrency", the label the ThreadSanitizer build runs.
function(tavrel_test_labels out source library)
    set(labels ${ARGN} ${library})
    get_filename_component(stem "${source}" NAME_WE)
    file(RELATIVE_PATH relative "${TAVREL_ROOT}" "${source}")
    if(stem MATCHES "ConcurrencyTest$" OR relative IN_LIST TAVREL_THREADED_TEST_FILES)
        list(APPEND labels concurrency)
    endif()
    set(${out} ${labels} PARENT_SCOPE)
endfunction()

# tavrel_discover_tests(EXE LABELS label... [DISCOVERY_TIMEOUT s] [TIMEOUT s] [NEEDS_BUNDLES])
#
# Registers the GoogleTest cases of EXE with CTest, each with all the given labels.
# gtest_discover_tests hands its PROPERTIES through a command line, where a list of labels is split
# apart and only the first survives; the labels are therefore set by a script CTest includes after
# the discovered tests. The program joins the target "tavrel_tests" (what the sanitizer builds
# build: every test program except those that load the built plug-in bundles, NEEDS_BUNDLES), and a
# program labelled "concurrency" also the target "tavrel_concurrency_tests".
function(tavrel_discover_tests exe)
    cmake_parse_arguments(ARG "NEEDS_BUNDLES" "DISCOVERY_TIMEOUT;TIMEOUT;RESOURCE_LOCK" "LABELS" ${ARGN})
    set(options DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT} TEST_LIST ${exe}_TESTS)
    if(ARG_TIMEOUT)
        list(APPEND options PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    # Window tests start through scripts/on-display.sh, which puts them on the display CTest gave
    # them when the run has several (scripts/with-displays.sh).
    if(ARG_RESOURCE_LOCK STREQUAL "desktop")
        set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${TAVREL_ROOT}/scripts/on-display.sh")
    endif()
    gtest_discover_tests(${exe} ${options})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${exe}_labels.cmake")
    file(WRITE "${script}"
        "if(${exe}_TESTS)\n"
        "    set_tests_properties(\${${exe}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
        "endif()\n")
    # Tests that put windows on the (one, shared) display and need its keyboard focus run one at a
    # time: two windows at once take the focus from each other. Where the run offers several
    # displays (TAVREL_DISPLAY_POOL, scripts/with-displays.sh) each window test takes one of them
    # to itself instead, and as many run at once as there are displays.
    if(ARG_RESOURCE_LOCK STREQUAL "desktop")
        file(APPEND "${script}"
            "if(${exe}_TESTS AND DEFINED ENV{TAVREL_DISPLAY_POOL})\n"
            "    set_tests_properties(\${${exe}_TESTS} PROPERTIES RESOURCE_GROUPS \"displays:1\")\n"
            "elseif(${exe}_TESTS)\n"
            "    set_tests_properties(\${${exe}_TESTS} PROPERTIES RESOURCE_LOCK desktop)\n"
            "endif()\n")
    elseif(ARG_RESOURCE_LOCK)
        file(APPEND "${script}"
            "if(${exe}_TESTS)\n"
            "    set_tests_properties(\${${exe}_TESTS} PROPERTIES RESOURCE_LOCK \"${ARG_RESOURCE_LOCK}\")\n"
            "endif()\n")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")

    foreach(group tavrel_tests tavrel_concurrency_tests)
        if(NOT TARGET ${group})
            add_custom_target(${group})
        endif()
    endforeach()
    if(NOT ARG_NEEDS_BUNDLES)
        add_dependencies(tavrel_tests ${exe})
    endif()
    if("concurrency" IN_LIST ARG_LABELS)
        add_dependencies(tavrel_concurrency_tests ${exe})
    endif()
endfunction()

# tavrel_add_library(NAME [DEPENDS lib...] [JUCE module...] [EXCLUDE subfolder...] [DESKTOP_TESTS]
#                    [TESTS_BY_FOLDER] [BENCHMARKS] [TEST_DEPENDS lib...] [TEST_DATA target...]
#                    [TEST_DEFINITIONS definition...])
#
# DESKTOP_TESTS: the tests put windows on the display; they run one at a time (resource lock).
# TESTS_BY_FOLDER: tests/ mirrors the library's subfolders: each tests/<folder>/X.cpp (every folder
# but tests/data) is a test program too, named as if it stood in tests/.
# TEST_DEPENDS: libraries every test program links besides NAME (fixtures, test support).
# TEST_DATA: targets that generate what the tests read (archives drawn at build time); every test
# program is built after them. TEST_DATA_FILES: the files those targets write; with Ninja only a
# test program's link waits for them (its sources compile meanwhile). TEST_DEFINITIONS: compile
# definitions of every test program (where that data lies).
#
# PRECOMPILE header...: headers of the platform (in angle brackets) that nearly every source of the
# library includes, parsed once for the library's sources and once for its test programs (with
# GoogleTest's header) instead of in every translation unit; TAVREL_PRECOMPILE_HEADERS=OFF parses
# them everywhere again.
# Sources: every .cpp under the folder except tests/, fuzz/, bench/ and generators/ (programs the
# build runs to generate sources). Headers are included as
# "folder/path/File.h" from the repository root. Tests: each tests/X.cpp becomes NAME_X (GoogleTest,
# registered with CTest, labels "unit", NAME and, for X ending in ConcurrencyTest, "concurrency").
# Fuzzers: fuzz/*.cpp become fuzz_<file> when TAVREL_FUZZ is on. BENCHMARKS: each bench/X.cpp
# becomes bench_X (Google Benchmark with its own main, linked with NAME) when TAVREL_BUILD_BENCH is
# on, built into bench/ of the folder's build directory; headers the benchmarks share stand in
# bench/ too ("folder/bench/File.h").
function(tavrel_add_library name)
    cmake_parse_arguments(ARG "DESKTOP_TESTS;TESTS_BY_FOLDER;BENCHMARKS" "" "DEPENDS;JUCE;TEST_DEPENDS;TEST_DATA;TEST_DATA_FILES;TEST_DEFINITIONS;EXCLUDE;PRECOMPILE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz|bench|generators|juce_ext|juce_tests|juce_bench)/")
    # Subfolders that form libraries of their own.
    foreach(folder ${ARG_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
    endforeach()
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC "${TAVREL_ROOT}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
        tavrel_our_flags(${name})
        if(ARG_PRECOMPILE AND TAVREL_PRECOMPILE_HEADERS)
            target_precompile_headers(${name} PRIVATE ${ARG_PRECOMPILE})
        endif()
        if(ARG_JUCE)
            target_link_libraries(${name} PRIVATE ${ARG_JUCE})
        endif()
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${TAVREL_ROOT}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    endif()

    if(TAVREL_BUILD_TESTS)
        # One executable per test file, so a library's test groups build and run independently.
        file(GLOB test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
        if(ARG_TESTS_BY_FOLDER)
            file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
            list(FILTER test_srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/tests/data/")
        endif()
        # The library's test programs share one precompiled header: they are built with the same
        # options, so the first one's serves the others.
        set(pch_owner "")
        foreach(t ${test_srcs})
            get_filename_component(stem "${t}" NAME_WE)
            set(exe ${name}_${stem})
            add_executable(${exe} "${t}")
            target_link_libraries(${exe} PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest GTest::gtest_main Threads::Threads)
            tavrel_our_flags(${exe})
            target_compile_definitions(${exe} PRIVATE TAVREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                ${ARG_TEST_DEFINITIONS})
            if(ARG_PRECOMPILE AND TAVREL_PRECOMPILE_HEADERS)
                if(pch_owner)
                    target_precompile_headers(${exe} REUSE_FROM ${pch_owner})
                else()
                    target_precompile_headers(${exe} PRIVATE ${ARG_PRECOMPILE} <gtest/gtest.h>)
                    set(pch_owner ${exe})
                endif()
            endif()
            # Ninja builds from one graph, where a file that another folder's custom command writes
            # is a dependency like any other; other generators order whole targets.
            if(ARG_TEST_DATA_FILES AND CMAKE_GENERATOR MATCHES "Ninja")
                set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${ARG_TEST_DATA_FILES})
            elseif(ARG_TEST_DATA)
                add_dependencies(${exe} ${ARG_TEST_DATA})
            endif()
            tavrel_test_labels(labels "${t}" ${name} unit)
            if(ARG_DESKTOP_TESTS)
                tavrel_discover_tests(${exe} DISCOVERY_TIMEOUT 60 LABELS ${labels} RESOURCE_LOCK desktop)
            else()
                tavrel_discover_tests(${exe} DISCOVERY_TIMEOUT 60 LABELS ${labels})
            endif()
        endforeach()
    endif()

    if(TAVREL_FUZZ)
        file(GLOB fuzz_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp")
        foreach(f ${fuzz_srcs})
            get_filename_component(stem "${f}" NAME_WE)
            add_executable(fuzz_${stem} "${f}")
            target_link_libraries(fuzz_${stem} PRIVATE ${name})
            target_compile_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
            target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
            tavrel_our_flags(fuzz_${stem})
            set_property(GLOBAL APPEND PROPERTY TAVREL_FUZZERS fuzz_${stem})
        endforeach()
    endif()

    if(ARG_BENCHMARKS AND TAVREL_BUILD_BENCH)
        file(GLOB bench_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp")
        foreach(b ${bench_srcs})
            get_filename_component(stem "${b}" NAME_WE)
            add_executable(bench_${stem} "${b}")
            target_link_libraries(bench_${stem} PRIVATE ${name} benchmark::benchmark benchmark::benchmark_main)
            set_target_properties(bench_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/bench")
            tavrel_our_flags(bench_${stem})
        endforeach()
    endif()
endfunction()

find_package(Threads REQUIRED)

# JUCE module options every JUCE target of the project builds with (no browser; juce::URL over
# libcurl, linked at build time; no codecs that Debian's JUCE strips, no LADSPA hosting; JUCE's
# own MP3 reader, so that MP3 files dropped on the looper are read).
set(TAVREL_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

# JUCE's modules, compiled once per build configuration into the static library tavrel_juce that
# every JUCE target links: the plug-in and the bridge's test bundle (juce_add_plugin), the offline
# host, and the test and benchmark programs of the host bridge. Its settings are the union of what
# they need (VST3 hosting for the offline host, modal loops for the test programs); the plug-in
# wrappers' own options stay on the plug-in targets. The settings and JUCE's include folders are
# handed on to whatever links the library, so that every translation unit sees the same JUCE.
# Symbols are hidden, as in the plug-in, so a plug-in exports no JUCE symbol into its host.
function(tavrel_add_juce_library)
    add_library(tavrel_juce STATIC)
    target_link_libraries(tavrel_juce
        PRIVATE
            juce::juce_audio_utils
            juce::juce_audio_processors
            juce::juce_audio_formats
            juce::juce_dsp
        PUBLIC
            $<$<NOT:$<STREQUAL:${TAVREL_SANITIZE},address>>:juce::juce_recommended_config_flags>
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS
            juce::pkgconfig_JUCE_CURL_LINUX_DEPS
            Threads::Threads)
    target_compile_definitions(tavrel_juce
        PUBLIC
            ${TAVREL_JUCE_DEFINITIONS}
            JUCE_PLUGINHOST_VST3=1
            JUCE_PLUGINHOST_LV2=0
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        INTERFACE
            $<TARGET_PROPERTY:tavrel_juce,COMPILE_DEFINITIONS>)
    target_include_directories(tavrel_juce INTERFACE $<TARGET_PROPERTY:tavrel_juce,INCLUDE_DIRECTORIES>)
    # Under the address sanitizer JUCE's own sources keep AddressSanitizer but not UBSan, whose
    # checks are meant for our code: in JUCE they triple its code and data in every one of the
    # seventy test programs that link it (several GB a build).
    if(TAVREL_SANITIZE STREQUAL "address")
        target_compile_options(tavrel_juce PRIVATE -fno-sanitize=undefined)
    endif()
    set_target_properties(tavrel_juce PROPERTIES
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# A VST3 plug-in target made with juce_add_plugin: JUCE from tavrel_juce, the wrapper's options
# (class identifiers derived from the VST2 id, MIDI CC messages through parameters) with the VST2
# bank header layout they need, and a link that fails on an unresolved symbol instead of the
# plug-in's load in a host. JUCE is linked publicly so that the format wrappers, which link the
# plug-in's shared code, compile with the same settings.
function(tavrel_configure_juce_plugin target)
    target_compile_definitions(${target} PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=1
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=1)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/plugin/vst2_state")
    target_link_libraries(${target} PUBLIC tavrel_juce)
    target_link_options(${target}_VST3 PRIVATE -Wl,--no-undefined)
    # The bundle's entry point checks every component state before the wrapper reads it
    # (plugin/vst3_guard): the wrapper's own entry point is renamed for that file to export.
    target_sources(${target}_VST3 PRIVATE "${TAVREL_ROOT}/plugin/vst3_guard/GuardedPluginFactory.cpp")
    set_property(SOURCE "${TAVREL_ROOT}/plugin/vst3_guard/GuardedPluginFactory.cpp" APPEND PROPERTY COMPILE_OPTIONS ${TAVREL_WARNING_FLAGS})
    target_compile_definitions(${target}_VST3 PRIVATE GetPluginFactory=tavrelWrappedGetPluginFactory)
    target_link_libraries(${target}_VST3 PRIVATE tavrel_audio)
endfunction()

# A program (test or benchmark) of the host bridge, with a message loop of its own.
function(tavrel_configure_juce_program target)
    target_link_libraries(${target} PRIVATE tavrel_audio_juce tavrel_juce Threads::Threads)
    target_compile_definitions(${target} PRIVATE JUCE_STANDALONE_APPLICATION=1)
endfunction()
