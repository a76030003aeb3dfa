# cmake -DENGINE=<torvan> -DDEMO=<folder> -DEXPECTED=<file> -DEXPECTED_FRAME=<tga>
#       -DCOMPARE=<image_compare> -P run_demo.cmake
# Runs the engine on the demo folder once, in unit-testing mode (a crash
# report goes to standard error); fails unless it exits with 0, prints
# exactly the expected text and its last frame is the expected picture:
# the drawing device writes it (TORVAN_LAST_FRAME) as demo_last_frame.tga
# in the working folder, and at most 1% of its pixels may differ from
# EXPECTED_FRAME's by more than 12 in a channel (another Mesa or processor
# rasterises edges and rounds a little apart).
# The run has an instance folder of its own: another engine running on the
# machine does not make it refuse to start.
set(instances ${CMAKE_CURRENT_BINARY_DIR}/demo_instance)
file(MAKE_DIRECTORY ${instances})
set(ENV{TORVAN_INSTANCE_DIR} ${instances})
set(frame ${CMAKE_CURRENT_BINARY_DIR}/demo_last_frame.tga)
file(REMOVE ${frame})
set(ENV{TORVAN_LAST_FRAME} ${frame})
# Each frame is a 60th of a second of game time, however long it took: what
# the demo does must not follow how busy the machine is (a loaded machine's
# long frames once found another route round the crates).
set(ENV{TORVAN_FRAME_STEP} 0.0166667)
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
if(NOT EXISTS ${frame})
  message(FATAL_ERROR "torvan drew no last frame (${frame})")
endif()
execute_process(COMMAND ${COMPARE} ${frame} ${EXPECTED_FRAME} 12 3072 RESULT_VARIABLE differ OUTPUT_VARIABLE counted
                ERROR_VARIABLE counted)
message("${counted}")
if(NOT differ STREQUAL "0")
  message(FATAL_ERROR "the last frame ${frame} is not the expected picture ${EXPECTED_FRAME}")
endif()
