# Runs a layer check (the include or the link check) on a small fixture with
# known breaches:
#   cmake -DCHECKER=<include_layers.cmake|link_layers.cmake> -DFIXTURE=<folder> -P layers_checker_test.cmake
# It must fail and report exactly the lines of FIXTURE/expected.txt.
execute_process(COMMAND ${CMAKE_COMMAND} -DLAYERS=${FIXTURE}/layers.cmake -DSOURCE_DIR=${FIXTURE}/source
                        -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCHALL "source/[^\n]*\n" reported "${output}")
string(JOIN "" reported ${reported})
file(READ ${FIXTURE}/expected.txt expected)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with breaches:\n${output}")
endif()
if(NOT reported STREQUAL expected)
  message(FATAL_ERROR "expected:\n${expected}reported:\n${output}")
endif()
