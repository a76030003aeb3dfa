# Writes the demo's scene archives into FOLDER with WRITER and compares it with
# EXPECTED (the demo's own file); then the shader library of the GLSL folder
# SHADERS with SHADERS.torvan.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${WRITER} ${FOLDER} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "demo_scene_writer failed (${result})")
endif()
# The world level's scene (yard.torvan) and the model files of the barrel,
# wall, banner, road, walker and cart units lie beside the gallery's.
get_filename_component(expected_folder ${EXPECTED} DIRECTORY)
foreach(pair "gallery.torvan=${EXPECTED}" "yard.torvan=${expected_folder}/yard.torvan"
             "barrel.torvan=${expected_folder}/barrel.torvan" "wall.torvan=${expected_folder}/wall.torvan"
             "banner.torvan=${expected_folder}/banner.torvan" "road.torvan=${expected_folder}/road.torvan"
             "reacher.torvan=${expected_folder}/reacher.torvan" "walker.torvan=${expected_folder}/walker.torvan"
             "cart.torvan=${expected_folder}/cart.torvan"
             "pulse_panel.torvan=${expected_folder}/pulse_panel.torvan" "ramp.torvan=${expected_folder}/ramp.torvan"
             "sky.torvan=${expected_folder}/sky.torvan")
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" expected "${pair}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FOLDER}/${name} ${expected} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${expected} is not what the engine writes today; write it again with\n"
                        "  demo_scene_writer demo/data/scenes")
  endif()
endforeach()

# The radiosity shader library, from its GLSL beside it (SHADERS).
execute_process(COMMAND ${WRITER} --shaders ${SHADERS} ${FOLDER}/radiosity.torvan RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "demo_scene_writer --shaders failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FOLDER}/radiosity.torvan ${SHADERS}.torvan
                RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${SHADERS}.torvan is not the library of its GLSL; write it again with\n"
                      "  demo_scene_writer --shaders demo/data/shader/radiosity demo/data/shader/radiosity.torvan")
endif()
