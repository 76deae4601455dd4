# Build rules shared by every deliverable and its tests.

# Compile options for everything we build: exact IEEE arithmetic, warnings on.
add_library(varnok_options INTERFACE)
target_compile_options(varnok_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math
  $<$<BOOL:${VARNOK_WERROR}>:-Werror>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  target_compile_options(varnok_options INTERFACE -msse2 -mfpmath=sse)
endif()
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # 64-bit mingw GCC keeps the stack 16-byte aligned only, yet may spill AVX registers with
  # aligned moves, which fault on real Windows: the assembler encodes them as unaligned moves.
  # scripts/check-win64-spills proves that no aligned stack move is left.
  target_compile_options(varnok_options INTERFACE -Wa,-muse-unaligned-vector-move)
endif()
if(NOT WIN32)
  # Large calls split over POSIX threads; Windows builds use the Win32 threads of kernel32.
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  find_package(Threads REQUIRED)
  target_link_libraries(varnok_options INTERFACE Threads::Threads)
endif()
if(WIN32)
  # One shared runtime for the host DLL, the deliverables and the tests, so that an error thrown
  # by the host unwinds through a deliverable's frames on every Windows target.
  target_link_options(varnok_options INTERFACE -shared-libgcc)
endif()
if(VARNOK_FUZZ)
  target_compile_options(varnok_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VARNOK_SANITIZE)
  target_compile_options(varnok_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(varnok_options INTERFACE -fsanitize=address,undefined)
endif()

# Where the deliverables land, so the host finds them by name as MATLAB does. On Windows the
# host DLL, the deliverables and the test programs share one folder, where the loader finds them.
set(VARNOK_MEX_DIR ${CMAKE_BINARY_DIR}/mex)
if(WIN32)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${VARNOK_MEX_DIR})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VARNOK_MEX_SUFFIX .mexw64)
  else()
    set(VARNOK_MEX_SUFFIX .mexw32)
  endif()
else()
  set(VARNOK_MEX_SUFFIX .mexa64)
endif()

# varnok_module(<Name> <sources>...): a shared library exporting mexFunction only, named
# <Name><suffix> in the mex folder.
function(varnok_module name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE varnok_options varnok_host)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ${VARNOK_MEX_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${VARNOK_MEX_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${VARNOK_MEX_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    # Unique symbols would pin the module in memory and keep its static state across a clear.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  endif()
endfunction()

# varnok_add_mex(<Name> <sources>...): one deliverable, a module of varnok_module listed among
# the deliverables.
function(varnok_add_mex name)
  varnok_module(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VARNOK_MEX_TARGETS ${name})
endfunction()

# varnok_add_test_mex(<Name> DEFINES <definitions>... SOURCES <sources>...): a copy of a
# deliverable built with other compile-time settings, for the suites alone; it is no deliverable.
function(varnok_add_test_mex name)
  cmake_parse_arguments(M "" "" "DEFINES;SOURCES" ${ARGN})
  if(VARNOK_TESTS)
    varnok_module(${name} ${M_SOURCES})
    target_compile_definitions(${name} PRIVATE ${M_DEFINES})
  endif()
endfunction()

# varnok_add_test(<test> SOURCES <files>... [MEX <deliverables>...] [DISPLAY]): a GoogleTest
# suite run against the embedded host; every case is one CTest test. DISPLAY: under Wine the
# suite creates real windows and runs on a private Xvfb display of its own.
function(varnok_add_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;MEX" ${ARGN})
  if(NOT VARNOK_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE varnok_options varnok_testing)
  if(T_MEX)
    add_dependencies(${name} ${T_MEX})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One Wine process per suite: starting Wine for every case would dominate the run.
    if(T_DISPLAY)
      add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-display $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
