# Build conventions shared by every folder.
#
# Numerics: multiply-adds are fused only where the code calls std::fma, so contraction is off;
# hardware FMA is enabled so those calls are single instructions. No fast-math anywhere.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-mfma -mavx2)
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

if(VELDRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VELDRIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(VELDRIN_ROOT ${CMAKE_SOURCE_DIR})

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

# veldrin_test(<target> DIR <folder> [DEPS <targets...>])
# One GoogleTest binary made of every .cpp in DIR; each test is registered with CTest.
function(veldrin_test target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;LABELS" ${ARGN})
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
  target_compile_definitions(${target} PRIVATE VELDRIN_SOURCE_DIR="${VELDRIN_ROOT}")
  set(props TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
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
