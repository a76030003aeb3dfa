# Writes the demo's scene archive into FOLDER with WRITER and compares it with
# EXPECTED (the demo's own file).
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${WRITER} ${FOLDER} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "demo_scene_writer failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FOLDER}/gallery.torvan ${EXPECTED} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${EXPECTED} is not what the engine writes today; write it again with\n"
                      "  demo_scene_writer demo/data/scenes")
endif()
