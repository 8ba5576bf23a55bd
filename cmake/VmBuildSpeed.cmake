# Build-time settings that leave the programs alone (docs/testing.md, "Build switches").
# All three are on by default; each can be switched off (-DVM_UNITY=OFF,
# -DVM_PCH=OFF, -DVM_FAST_LINKER=OFF), e.g. to compile file by file when a
# fault may hide behind a batch.
#
# - VM_FAST_LINKER: link with mold, or else lld, when installed; the GNU
#   linker otherwise.
# - VM_UNITY: every library and test program compiles its sources in
#   batches of VM_UNITY_BATCH files, in the order they are listed, one
#   compiler run per batch. The files of a batch share one translation unit,
#   so no two files of a target may define the same name at file scope (in an
#   anonymous namespace, static, or after a file-wide `using namespace`): a
#   source's file-scope helpers carry names of their own (a test file keeps
#   its helpers and cases in a namespace named after it, e.g.
#   `namespace web_servers_test {`). A file that truly cannot share a batch is
#   listed in cmake/VmUnityExclude.cmake with the reason.
# - VM_PCH: the test programs share one precompiled header of the
#   standard library, GoogleTest and GoogleMock (cmake/vm_test_pch.h), the
#   libraries one of the standard library (cmake/vm_lib_pch.h).
option(VM_FAST_LINKER "Link with mold or lld when installed" ON)
option(VM_UNITY "Compile each target's sources in batches (unity build)" ON)
set(VM_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
option(VM_PCH "Precompiled headers for the libraries and the test programs" ON)

if(VM_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX -fuse-ld=${linker} VM_HAVE_LD_${linker})
    if(VM_HAVE_LD_${linker})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linker: ${linker}")
      break()
    endif()
  endforeach()
endif()

include(VmUnityExclude)

# vm_speed_up(<target>): the unity batches of a target and the files kept out
# of them. Called by the helpers in VmTargets.cmake.
function(vm_speed_up target)
  if(NOT VM_UNITY OR target IN_LIST VM_UNITY_OFF_TARGETS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VM_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every file but the first is an included file, where GCC
    # reads a class with a member or base of an anonymous-namespace type (a
    # test fixture in `namespace {` under its TEST_F cases) as a header's
    # class that other translation units could see: not so here.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(rel IN_LIST VM_UNITY_EXCLUDE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# vm_pch_launcher(<target>): with ccache, a shared precompiled header is
# compiled without the cache and given a path-free sum that ccache hashes for
# the objects compiled with it (cmake/vm_pch_launcher.sh says why).
function(vm_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "bash;${PROJECT_SOURCE_DIR}/cmake/vm_pch_launcher.sh;${PROJECT_SOURCE_DIR};${PROJECT_BINARY_DIR}")
  endif()
endfunction()

# With ccache and clang, an object takes the shared header by `-include
# <header>` (the driver then reads <header>.pch, the same objects), as GCC
# does, not by CMake's `-Xclang -include -Xclang <header>`: ccache hashes the
# arguments it does not know as they stand, and that one named the build
# folder, so no object compiled with the header hit the cache in another
# folder.
if(CMAKE_CXX_COMPILER_LAUNCHER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()

# The shared precompiled header of the test programs: built once by
# vm_test_pch (a program of its own so that it is compiled with the test
# programs' flags: position-independent executable code and the same
# definitions, which GCC checks before it uses the header).
if(VM_PCH AND VM_BUILD_TESTS)
  add_executable(vm_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/vm_test_pch.cpp)
  target_link_libraries(vm_test_pch PRIVATE GTest::gmock GTest::gtest_main Poco::Foundation Threads::Threads)
  # Thread support is part of what clang checks before it uses the header:
  # the header and every test program are compiled with it.
  target_compile_options(vm_test_pch PRIVATE -pthread)
  target_precompile_headers(vm_test_pch PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/vm_test_pch.h>")
  vm_pch_launcher(vm_test_pch)
endif()

# vm_test_speed_up(<target>): unity batches and the shared precompiled header.
function(vm_test_speed_up target)
  vm_speed_up(${target})
  if(TARGET vm_test_pch)
    target_precompile_headers(${target} REUSE_FROM vm_test_pch)
    target_compile_options(${target} PRIVATE -pthread)
    # A header built with other flags is skipped with a warning, never an error.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=invalid-pch>)
  endif()
endfunction()

# The libraries' shared precompiled header, built once by vm_lib_pch (a
# library of its own, compiled with the libraries' flags, thread support and
# the definitions Poco gives every library that links it: the compilers check
# them before they use the header).
if(VM_PCH)
  add_library(vm_lib_pch STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/vm_lib_pch.cpp)
  target_link_libraries(vm_lib_pch PRIVATE Poco::Foundation Threads::Threads)
  target_compile_options(vm_lib_pch PRIVATE -pthread)
  vm_warnings(vm_lib_pch)
  target_precompile_headers(vm_lib_pch PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/vm_lib_pch.h>")
  vm_pch_launcher(vm_lib_pch)
endif()

# vm_library_speed_up(<target>): unity batches and the libraries' shared
# precompiled header.
function(vm_library_speed_up target)
  vm_speed_up(${target})
  if(TARGET vm_lib_pch)
    target_precompile_headers(${target} REUSE_FROM vm_lib_pch)
    # Thread support is part of what clang checks before it uses the header;
    # not every library takes it from its links.
    target_compile_options(${target} PRIVATE -pthread)
    # A header built with other flags is skipped with a warning, never an error.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=invalid-pch>)
  endif()
endfunction()
