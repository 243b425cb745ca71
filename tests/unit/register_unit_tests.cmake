# register_unit_tests(<target> [gtest_discover_tests options...])
# A unit-test program goes to ctest twice: one entry per test, each in a process of its own, and
# one entry that runs the program whole, as it is run by hand. The whole run fails when the program
# ends before its last test, whatever its exit code: GoogleTest makes TEST_PREMATURE_EXIT_FILE at its
# start and removes it only when it ends normally.
set(REGISTER_UNIT_TESTS_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_whole.cmake)
# The helpers that the unit-test programs share (scoped_env.hpp).
set(REGISTER_UNIT_TESTS_SUPPORT ${CMAKE_CURRENT_LIST_DIR})

function(register_unit_tests target)
  target_include_directories(${target} PRIVATE ${REGISTER_UNIT_TESTS_SUPPORT})
  gtest_discover_tests(${target} ${ARGN})
  add_test(NAME ${target}.whole
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
                   -DMARK=${CMAKE_CURRENT_BINARY_DIR}/${target}.premature-exit -P ${REGISTER_UNIT_TESTS_RUNNER})
  set_tests_properties(${target}.whole PROPERTIES TIMEOUT 1200)
endfunction()
