# vessa_test(NAME SOURCES... LIBS... [LABELS LABEL] [ONE_THREAD]): one GoogleTest executable
# registered with CTest. Tests on a virtual desktop carry a label ("desktop"; "gtk" for those that
# run GTK). The ThreadSanitizer build neither builds nor runs the tests that run GTK (GLib is not
# built with ThreadSanitizer, which then cannot see its locking and reports its threads' work as
# races) nor those marked ONE_THREAD, whose code runs on one thread and gives it nothing to check.
function(vessa_test name)
  cmake_parse_arguments(ARG "ONE_THREAD" "LABELS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(VESSA_SANITIZE MATCHES "thread" AND (ARG_ONE_THREAD OR "gtk" IN_LIST ARG_LABELS))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(properties ENVIRONMENT "VESSA_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
