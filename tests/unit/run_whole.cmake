# Runs one unit-test program whole (cmake -DPROGRAM=... -DMARK=... -P run_whole.cmake); see
# register_unit_tests.cmake.
file(REMOVE "${MARK}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TEST_PREMATURE_EXIT_FILE=${MARK} ${PROGRAM} RESULT_VARIABLE code)
if(EXISTS "${MARK}")
  file(REMOVE "${MARK}")
  message(FATAL_ERROR "${PROGRAM} ended before its last test (exit code ${code})")
endif()
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${code}")
endif()
