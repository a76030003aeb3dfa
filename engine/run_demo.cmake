# cmake -DENGINE=<torvan> -DDEMO=<folder> -DEXPECTED=<file> -P run_demo.cmake
# Runs the engine on the demo folder once, in unit-testing mode (a crash
# report goes to standard error); fails unless it exits with 0 and prints
# exactly the expected text.
execute_process(COMMAND ${ENGINE} -u -d ${DEMO} RESULT_VARIABLE code OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "torvan ended with ${code}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "torvan printed other lines than ${EXPECTED}")
endif()
