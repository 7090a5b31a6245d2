# Build conventions shared by every folder.
#
# Numerics: multiply-adds are fused only where the code calls std::fma, so contraction is off;
# hardware FMA is enabled where the instruction set has it, so those calls are single
# instructions. No fast-math anywhere.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# The x86-64 instruction set the code is compiled for:
#   host      AVX2 and FMA when the building processor has both, else the baseline: a build
#             made on a machine runs on it (the default)
#   avx2      AVX2 and FMA, whatever the building processor
#   baseline  plain x86-64 (SSE2): runs on any x86-64 processor. std::fma becomes a call into
#             the maths library (the same result, slower), and the four-lane 2^x is the
#             library's double-precision exp2 lane by lane (the same results to the last place
#             but within a hair of a rounding midpoint)
# Every program starts with a check (platform/cpu) that ends it with one line on a processor
# that lacks what it was compiled for, before any code compiled for AVX2 runs.
set(VELDRIN_ISA host CACHE STRING "x86-64 instruction set: host, avx2 or baseline")
set_property(CACHE VELDRIN_ISA PROPERTY STRINGS host avx2 baseline)
set(VELDRIN_AVX2 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  if(VELDRIN_ISA STREQUAL "avx2")
    set(VELDRIN_AVX2 ON)
  elseif(VELDRIN_ISA STREQUAL "host")
    # The processor's flags as the kernel reports them (it leaves out what the system has not
    # enabled); looked at every time the build is configured. A cross build gets the baseline.
    if(NOT CMAKE_CROSSCOMPILING AND EXISTS /proc/cpuinfo)
      file(STRINGS /proc/cpuinfo veldrin_cpu_flags REGEX "^flags[ \t]*:" LIMIT_COUNT 1)
      if(veldrin_cpu_flags MATCHES "[ \t]avx2([ \t]|$)" AND veldrin_cpu_flags MATCHES "[ \t]fma([ \t]|$)")
        set(VELDRIN_AVX2 ON)
      endif()
    endif()
  elseif(NOT VELDRIN_ISA STREQUAL "baseline")
    message(FATAL_ERROR "VELDRIN_ISA is host, avx2 or baseline, not '${VELDRIN_ISA}'")
  endif()
  if(VELDRIN_AVX2)
    add_compile_options(-mfma -mavx2)
  else()
    # Eight-lane vectors are passed in memory without AVX; gcc notes that the calling convention
    # differs from an AVX build's. Every file of a build has the same instruction set. (The link
    # too: link-time optimisation compiles there.)
    add_compile_options(-Wno-psabi)
    add_link_options(-Wno-psabi)
  endif()
endif()

# Release builds optimise across the libraries: the voice path is many small per-sample
# functions in separate folders, and inlining them across the library boundaries is worth about
# a tenth of the render time. Results are unchanged (contraction stays off per function).
option(VELDRIN_LTO "Link-time optimisation in Release builds" ON)
if(VELDRIN_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT veldrin_ipo_supported OUTPUT veldrin_ipo_output LANGUAGES CXX)
  if(veldrin_ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
endif()

# Every symbol is bound when a program starts (and the relocated data is then made read-only),
# as real-time audio programs do: a function's first call on the audio thread would otherwise
# stop in the dynamic linker, which looks the symbol up and writes its address, faulting in a
# page of the linkage table.
add_link_options(LINKER:-z,now LINKER:-z,relro)

if(VELDRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' metadata (source locations, type descriptors, global descriptors) fills the
  # big test binaries with over a million relative relocations, which a position-independent
  # executable resolves at every start: a third of a test process's start-up, and the tests run
  # one process per test case. Linked at a fixed address they are resolved once, by the linker.
  add_link_options(-no-pie)
endif()
if(VELDRIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The sanitizer builds link with gold when it is there: half the linking time of the default
# linker on the large test binaries.
if(VELDRIN_SANITIZE OR VELDRIN_TSAN)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold VELDRIN_LINKER_GOLD)
  if(VELDRIN_LINKER_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()

set(VELDRIN_ROOT ${CMAKE_SOURCE_DIR})

# Rebuilds of unchanged sources come from ccache when it is installed (several checkouts of the
# tree share one cache when CCACHE_BASEDIR names their common parent).
find_program(VELDRIN_CCACHE ccache)
if(VELDRIN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VELDRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VELDRIN_CCACHE})
endif()

# Libraries compiled without optimisation under the sanitizers: the interface, the services, the
# program files and settings (JSON-heavy, slow to compile optimised), MIDI, scales, the host's
# glue and the thin platform wrappers. The tests spend their time in the engine, the audio path
# and the system libraries, which keep their optimisation.
set(VELDRIN_SANITIZER_UNOPTIMISED_LIBS ui_controls ui_info ui_programs ui_panel ui_performance app platform_ui services
    programs scale midi host platform_foundation platform_gfx platform_files platform_midi platform_ui_sdl)

# veldrin_library(<target> [DEPS <targets...>])
# One static library made of every .cpp in the calling folder (not its subfolders), except a
# main.cpp, which belongs to the folder's executable.
# Headers are included from the repository root: #include "engine/dsp/Curves.h".
function(veldrin_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${VELDRIN_ROOT})
    # Under the sanitizers the interface and service libraries are compiled without
    # optimisation: they are a large share of the build and do little per call.
    if((VELDRIN_SANITIZE OR VELDRIN_TSAN) AND target IN_LIST VELDRIN_SANITIZER_UNOPTIMISED_LIBS)
      target_compile_options(${target} PRIVATE -O0)
    endif()
    if(ARG_DEPS)
      target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VELDRIN_ROOT})
    if(ARG_DEPS)
      target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
  endif()
endfunction()

# Every test runs under a time limit far above its normal time, so a test that hangs fails on
# its own, soon, under its own name, and the run goes on. Ordinary tests take under ten seconds
# even under the sanitizers on a busy machine. The long ones below get a limit of their own: the
# JACK end-to-end suites start a real server and the program (5-15 s each; ctest runs one JACK
# test at a time, and a test's limit starts when it does); every factory sound played through the
# engine takes about 45 s under AddressSanitizer on a busy machine; the pop-over scale test starts
# the program in windows of four sizes under a window manager (40-90 s on a busy machine), the
# scaled first window's test starts a display, a window manager and the program five times, and
# the scale chooser's resize test the program four times, the performance surface's tests start
# it in a resized window under a window manager, and the damaged stored program's test 17
# times (20-40 s each on a busy machine); the cloud store's end-to-end tests
# start a PostgreSQL cluster and the store's server for each test (10-15 s on a busy machine)
# and wait on their answers.
set(VELDRIN_TEST_TIMEOUT 120 CACHE STRING "Seconds an ordinary test may run before ctest ends it")
set(VELDRIN_LONG_TEST_TIMEOUT 900 CACHE STRING "Seconds a long test may run before ctest ends it")
# Whole suites ("Suite") or single tests ("Suite.Test").
set(VELDRIN_LONG_TESTS JackEndToEnd JackMidiEndToEnd JackMidiBurst JackServerRates CloudBackendEndToEnd SurfaceEndToEndTest PopoverScaleEndToEndTest ScaledFirstWindowEndToEndTest ScaleChooserResizeEndToEndTest FactoryProgramsTest.EverySoundPlaysAFiniteAudibleNote DataFolderTest.DamagedStoredProgramLeavesTheBankProgramPlaying)

# Registers the tests of `target` that match the GoogleTest patterns `included` and not `excluded`
# (both ':'-separated; an empty `included` registers nothing), with a time limit and properties.
function(_veldrin_discover target included excluded timeout)
  if(included STREQUAL "")
    return()
  endif()
  string(REGEX REPLACE "^:+|:+$" "" excluded "${excluded}")
  string(REGEX REPLACE ":+" ":" excluded "${excluded}")
  set(filter "${included}")
  if(NOT excluded STREQUAL "")
    string(APPEND filter "-${excluded}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    TEST_FILTER "${filter}"
    PROPERTIES TIMEOUT ${timeout} ${ARGN})
endfunction()

# veldrin_test(<target> DIR <folder> [DEPS <targets...>] [LABELS <labels...>] [SERIAL <filter>])
# One GoogleTest binary made of every .cpp in DIR; each test is registered with CTest with its
# time limit. SERIAL: a GoogleTest filter of tests that measure real-time behaviour; they run
# alone (RUN_SERIAL), as on a player's machine, not beside a row of sanitized end-to-end tests.
function(veldrin_test target)
  cmake_parse_arguments(ARG "" "DIR;SERIAL" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  foreach(dep ${ARG_DEPS})
    if(NOT TARGET ${dep})
      return()
    endif()
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE veldrin_test_support ${ARG_DEPS})
  # Test code is compiled without optimisation (the libraries under test keep theirs): most of
  # the build's time goes into test files, and they run in seconds either way.
  target_compile_options(${target} PRIVATE -O0)
  target_compile_definitions(${target} PRIVATE VELDRIN_SOURCE_DIR="${VELDRIN_ROOT}")
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS ${ARG_LABELS})
  endif()

  # The long tests this binary holds, and the tests that start a JACK test server (every suite of
  # a source that includes its header), as GoogleTest filters.
  set(long_filter "")
  set(jack_long "")
  set(jack_short "")
  foreach(source ${sources})
    file(STRINGS ${source} declarations REGEX "^TEST(_F|_P)?\\(")
    foreach(entry ${VELDRIN_LONG_TESTS})
      if(entry MATCHES "^([A-Za-z0-9_]+)\\.([A-Za-z0-9_]+)$")
        set(declaration "TEST(_F)?\\(${CMAKE_MATCH_1}, *${CMAKE_MATCH_2}\\)")
        set(pattern "${entry}")
      else()
        set(declaration "TEST(_F)?\\(${entry},")
        set(pattern "${entry}.*")
      endif()
      if(declarations MATCHES "${declaration}")
        list(APPEND long_filter "${pattern}")
      endif()
    endforeach()
    file(STRINGS ${source} jack_include REGEX "#include \"tests/support/JackTestServer.h\"")
    if(jack_include)
      foreach(declaration ${declarations})
        if(declaration MATCHES "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),")
          set(suite ${CMAKE_MATCH_2})
          if(suite IN_LIST VELDRIN_LONG_TESTS)
            list(APPEND jack_long "${suite}.*" "*/${suite}.*")
          else()
            list(APPEND jack_short "${suite}.*" "*/${suite}.*")
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_ITEM long_filter ${jack_long})
  foreach(list_name long_filter jack_long jack_short)
    list(REMOVE_DUPLICATES ${list_name})
    list(JOIN ${list_name} ":" ${list_name})
  endforeach()
  set(jack_all "${jack_long}")
  if(jack_all AND jack_short)
    string(APPEND jack_all ":")
  endif()
  string(APPEND jack_all "${jack_short}")

  # Every test falls into one group: the SERIAL ones, the JACK ones (long or not), the other long
  # ones, the rest. The JACK tests share one test server at a time (the lock below); ctest keeps
  # them from running together, so no test's time limit is spent waiting for another's server.
  _veldrin_discover(${target} "${ARG_SERIAL}" "" ${VELDRIN_LONG_TEST_TIMEOUT} RUN_SERIAL TRUE RESOURCE_LOCK veldrin-jack-server ${labels})
  _veldrin_discover(${target} "${jack_long}" "${ARG_SERIAL}" ${VELDRIN_LONG_TEST_TIMEOUT} RESOURCE_LOCK veldrin-jack-server ${labels})
  _veldrin_discover(${target} "${jack_short}" "${ARG_SERIAL}" ${VELDRIN_TEST_TIMEOUT} RESOURCE_LOCK veldrin-jack-server ${labels})
  _veldrin_discover(${target} "${long_filter}" "${jack_all}:${ARG_SERIAL}" ${VELDRIN_LONG_TEST_TIMEOUT} ${labels})
  _veldrin_discover(${target} "*" "${long_filter}:${jack_all}:${ARG_SERIAL}" ${VELDRIN_TEST_TIMEOUT} ${labels})
endfunction()

# veldrin_bench(<target> SOURCES <files...> [DEPS <targets...>])
function(veldrin_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_DEPS})
endfunction()

# veldrin_link(<target> <deps...>): adds link dependencies whether the folder has sources yet or not.
function(veldrin_link target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

# veldrin_read_x11(<target>): a target that talks to an X display through Xlib (reads its pixels,
# asks its window manager) links it and gets VELDRIN_HAVE_X11 when the machine has it (the code
# does without otherwise).
function(veldrin_read_x11 target)
  find_package(PkgConfig)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VELDRIN_X11 IMPORTED_TARGET x11)
    if(VELDRIN_X11_FOUND)
      target_link_libraries(${target} PRIVATE PkgConfig::VELDRIN_X11)
      target_compile_definitions(${target} PRIVATE VELDRIN_HAVE_X11=1)
    endif()
  endif()
endfunction()
