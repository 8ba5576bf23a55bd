# One helper per kind of target.
#
# vm_library(<name> [DEPS <targets...>])
#   One static library from every *.cpp of the calling directory except the
#   *_test.cpp files. The unit tests beside the code (*_test.cpp) become one
#   executable <name>_tests whose cases CTest runs in parallel (label "unit").
#   Headers are included by their path under src/ ("foundation/VmClock.h").
#   With -DVM_UNITY=ON every target compiles in unity batches (cmake/VmBuildSpeed.cmake).
#
# vm_test(<name> LABEL <unit|integration|e2e> SOURCES <files...> DEPS <targets...>)
# vm_tool(<name> SOURCES <files...> DEPS <targets...>)

set(VM_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)

function(vm_library name)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  foreach(ex ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${VM_SOURCE_ROOT} ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
    vm_warnings(${name})
    vm_library_speed_up(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VM_SOURCE_ROOT} ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests AND VM_BUILD_TESTS)
    vm_test(${name}_tests LABEL unit SOURCES ${tests} DEPS ${name})
  endif()
endfunction()

function(vm_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${VM_SOURCE_ROOT} ${PROJECT_BINARY_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  vm_warnings(${name})
  vm_test_speed_up(${name})
  if(A_LABEL STREQUAL "unit")
    vm_gtest_suites(${name} ${A_LABEL}) # one test per suite: see VmGtestSuites.cmake
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${A_LABEL} TIMEOUT 300)
  endif()
endfunction()

function(vm_tool name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${VM_SOURCE_ROOT} ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  vm_warnings(${name})
  vm_speed_up(${name})
endfunction()
