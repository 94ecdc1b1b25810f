# What the build costs: the compiler cache, debug information and precompiled headers.
# Included before any target is made.

# ccache when it is installed (never required). A launcher given on the command line
# or in the environment is used as it is.
option(QRX_CCACHE "Compile through ccache when it is installed" ON)
if(QRX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  find_program(QRX_CCACHE_PROGRAM ccache)
  if(QRX_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${QRX_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QRX_CCACHE_PROGRAM})
  endif()
endif()
# Paths below the checkout are hashed relative to it (unless the cache names a base
# of its own), so that another clone or worktree of the tree finds the same entries.
# With debug information ccache also hashes the compile's working directory, the
# build directory, unless a prefix map names it otherwise; mapped to the
# checkout-relative form, the objects' file names are relative to the checkout.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  list(GET CMAKE_CXX_COMPILER_LAUNCHER -1 _ccache)
  execute_process(COMMAND ${_ccache} -k base_dir
                  OUTPUT_VARIABLE _base_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_base_dir STREQUAL "")
    foreach(_lang C CXX)
      if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "ccache")
        set(CMAKE_${_lang}_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${CMAKE_${_lang}_COMPILER_LAUNCHER})
      endif()
    endforeach()
  endif()
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
endif()
# ccache serves a source that uses a precompiled header only when told to be sloppy
# about the header's macros and time stamps (the tree uses neither __DATE__ nor
# __TIME__); otherwise it compiles every such source itself.
if(QRX_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  execute_process(COMMAND ${_ccache} --get-config sloppiness
                  OUTPUT_VARIABLE _sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE " " "" _sloppiness "${_sloppiness}")
  foreach(_item pch_defines time_macros)
    if(NOT _sloppiness MATCHES "(^|,)${_item}(,|$)")
      if(_sloppiness)
        string(APPEND _sloppiness ",")
      endif()
      string(APPEND _sloppiness ${_item})
    endif()
  endforeach()
  foreach(_lang C CXX)
    if(CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "ccache" AND NOT CMAKE_${_lang}_COMPILER_LAUNCHER MATCHES "CCACHE_SLOPPINESS")
      set(CMAKE_${_lang}_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=${_sloppiness} ${CMAKE_${_lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
endif()

# Debug information. The sanitizer builds keep full information unless told
# otherwise; the fuzz build's crash reports need file and line only.
set(_debug_info "${QRX_DEBUG_INFO}")
if(_debug_info STREQUAL "" AND QRX_BUILD_FUZZ)
  set(_debug_info lines)
endif()
set(QRX_SANITIZER_DEBUG_INFO "")
if(_debug_info STREQUAL "full")
  add_compile_options(-g)
elseif(_debug_info STREQUAL "lines")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
elseif(_debug_info STREQUAL "none")
  add_compile_options(-g0)
elseif(_debug_info STREQUAL "")
  set(QRX_SANITIZER_DEBUG_INFO -g)
else()
  message(FATAL_ERROR "QRX_DEBUG_INFO is full, lines, none or empty, not ${QRX_DEBUG_INFO}")
endif()

# qrx_check_optimize(<variable>): stops the configuration unless the variable
# names an optimisation level of the compilers or is empty.
function(qrx_check_optimize variable)
  if(NOT ${variable} STREQUAL "" AND NOT ${variable} MATCHES "^[0123sg]$")
    message(FATAL_ERROR "${variable} is 0, 1, 2, 3, s, g or empty, not ${${variable}}")
  endif()
endfunction()

# Optimisation level over the build type's; later on the command line, so it wins.
qrx_check_optimize(QRX_OPTIMIZE)
if(NOT QRX_OPTIMIZE STREQUAL "")
  add_compile_options(-O${QRX_OPTIMIZE})
endif()
# The test programs' own sources are most of the compile time and run for seconds:
# unoptimised they compile in about half the time. The libraries they test, the
# test support and the benchmarks keep the level above.
qrx_check_optimize(QRX_TEST_OPTIMIZE)
set(QRX_TEST_COMPILE_OPTIONS "")
if(NOT QRX_TEST_OPTIMIZE STREQUAL "")
  set(QRX_TEST_COMPILE_OPTIONS -O${QRX_TEST_OPTIMIZE})
endif()

# qrx_precompile_headers(<target> LIBRARY|TEST)
# Precompiled third-party headers that most sources of the kind reach, compiled once
# per build (a header per target would be compiled about as often as it saves) and
# used by every target of the kind: nlohmann json and Boost.Asio for the libraries,
# GoogleTest and GoogleMock for the test programs. A source that reaches none of them
# pays for loading the header (up to a second for one this size), so the sets stay
# small: spdlog (one source includes it) is left out, and so are json and asio in the
# tests (no gain measured), and the libraries in QRX_PCH_SKIP, whose sources mostly
# reach neither json nor asio. A header made for libraries does not serve
# executables (-fPIC against -fPIE), hence one owner per kind.
set(QRX_PCH_LIBRARY_HEADERS
  <nlohmann/json.hpp>
  <boost/asio/io_context.hpp>
  <boost/asio/io_context_strand.hpp>
  <boost/asio/steady_timer.hpp>
  <boost/asio/post.hpp>)
set(QRX_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(QRX_PCH_SKIP qrx_platform qrx_foundation qrx_jni_loom qrx_http)
function(qrx_precompile_headers target kind)
  if(NOT QRX_PCH OR target IN_LIST QRX_PCH_SKIP)
    return()
  endif()
  string(TOLOWER qrx_pch_${kind} _owner)
  if(NOT TARGET ${_owner})
    # An empty source of the owner's own; the header is what it is for.
    set(_source ${CMAKE_BINARY_DIR}/${_owner}.cpp)
    if(NOT EXISTS ${_source})
      file(WRITE ${_source} "")
    endif()
    add_library(${_owner} OBJECT ${_source})
    # The users' compile definitions (clang rejects a header made with others).
    target_link_libraries(${_owner} PRIVATE Boost::boost spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json)
    if(kind STREQUAL "TEST")
      target_link_libraries(${_owner} PRIVATE GTest::gmock GTest::gtest)
      # Compiled as the test programs are.
      set_target_properties(${_owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${_owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${QRX_TEST_COMPILE_OPTIONS})
    endif()
    target_precompile_headers(${_owner} PRIVATE ${QRX_PCH_${kind}_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${_owner})
endfunction()
