# cmake -DENGINE=<torvan> -DDEMO=<folder> -DMAIN=<main.tsf> -DWORK=<scratch folder>
#       -P run_demo_unit_types.cmake
# Every unit type the demo declares spawns, its extensions made by the
# demo's own factory script: the engine runs on a copy of the demo whose
# start level is MAIN, and must exit with 0 (a script error ends the run
# with 1) having spawned each one.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/instance)
file(COPY ${DEMO}/ DESTINATION ${WORK}/demo)
file(COPY_FILE ${MAIN} ${WORK}/demo/data/main.tsf)
set(ENV{TORVAN_INSTANCE_DIR} ${WORK}/instance)
set(ENV{TORVAN_FRAME_STEP} 0.0166667)
execute_process(COMMAND ${ENGINE} -u -d ${WORK}/demo RESULT_VARIABLE code OUTPUT_VARIABLE output
                ERROR_VARIABLE errors WORKING_DIRECTORY ${WORK})
message("${output}${errors}")
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "torvan ended with ${code}")
endif()
if(NOT output MATCHES "unit types: [1-9][0-9]*, not spawned:\nsentry: its brain took [1-9][0-9]* steps\n")
  message(FATAL_ERROR "a unit type of the demo did not spawn, or the sentry's patrol did not walk")
endif()
