# One CTest test per GoogleTest suite of a unit-test program, "Suite.*", run
# as `program --gtest_filter=Suite.*`: every case of the suite runs, in one
# process. Loading a program that links the application (ffmpeg, cairo and
# pango with them: 150 shared libraries) costs about 0.4 s of processor time;
# one process per case made that load 2,300 times, most of the unit tests'
# processor time. Integration and end-to-end programs keep one test per case
# (their cases start a kernel each, once per process).
#
# vm_gtest_suites(<target> <labels>) in a CMakeLists; the suites are listed
# before the tests run, from the program as built (like gtest_discover_tests
# in PRE_TEST mode), by this file included from the directory's CTest file.

if(VM_GTEST_SUITES_LIST)
  # Included at test time by the directory's CTest file: (re)writes CTEST_FILE
  # from `EXECUTABLE --gtest_list_tests`.
  function(vm_gtest_suites_write executable workdir labels ctest_file)
    execute_process(COMMAND "${executable}" --gtest_list_tests
      WORKING_DIRECTORY "${workdir}"
      # A hang's bound only, as for the integration programs' listings
      # (cmake/VmTargets.cmake): a loaded machine must not reach it.
      TIMEOUT 300
      RESULT_VARIABLE rc
      OUTPUT_VARIABLE listing
      ERROR_VARIABLE errors)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${executable} --gtest_list_tests failed (${rc}): ${errors}")
    endif()
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(content "")
    foreach(line IN LISTS lines)
      # Suite lines start at the left margin and end in '.', maybe followed
      # by "  # TypeParam = ..."; case lines are indented.
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
          continue()
        endif()
        string(APPEND content
          "add_test([==[${suite}.*]==] [==[${executable}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] "
          "LABELS [==[${labels}]==] TIMEOUT 300)\n")
      endif()
    endforeach()
    file(WRITE "${ctest_file}" "${content}")
  endfunction()
  return()
endif()

function(vm_gtest_suites target labels)
  set(executable "$<TARGET_FILE:${target}>")
  set(workdir "${CMAKE_CURRENT_BINARY_DIR}")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${executable}]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${executable}]==] OR
     NOT [==[${ctest_file}]==] IS_NEWER_THAN [==[${VM_GTEST_SUITES_SCRIPT}]==])
    set(VM_GTEST_SUITES_LIST ON)
    include([==[${VM_GTEST_SUITES_SCRIPT}]==])
    vm_gtest_suites_write([==[${executable}]==] [==[${workdir}]==] [==[${labels}]==] [==[${ctest_file}]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

set(VM_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "lists a unit-test program's suites for CTest")
