# cmake -DATLAS=<lightmap_atlas> -DMAPS=<folder> -DWORK=<folder> -P check_lightmap_atlas.cmake
# Packs the two maps of MAPS (4 x 2 and 2 x 2 texels) and checks the texture
# set against MAPS/expected_set.xml and the page's texels: each map with its
# border of edge copies, nothing between them.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${ATLAS} ${MAPS} ${WORK}/set maps RESULT_VARIABLE code ERROR_VARIABLE error)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "lightmap_atlas ended with ${code}: ${error}")
endif()
file(READ ${WORK}/set/tdb_texture_set.xml written)
file(READ ${MAPS}/expected_set.xml expected)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "the texture set is\n${written}\nnot\n${expected}")
endif()
file(READ ${WORK}/set/maps_page.tga page HEX)
string(LENGTH "${page}" length)
if(NOT length EQUAL 1060)
  message(FATAL_ERROR "the page holds ${length} hex digits, not those of 16 x 8 texels")
endif()
# Texel (x, y) of the 16-texel rows, after the 18-byte header.
foreach(check "0 0 0a141eff" "3 1 0a141eff" "7 5 0a141eff" "8 0 c86432ff" "11 3 c86432ff" "14 0 00000000"
              "0 6 00000000" "15 7 00000000")
  separate_arguments(check)
  list(GET check 0 x)
  list(GET check 1 y)
  list(GET check 2 want)
  math(EXPR at "(18 + (${y} * 16 + ${x}) * 4) * 2")
  string(SUBSTRING "${page}" ${at} 8 texel)
  if(NOT texel STREQUAL want)
    message(FATAL_ERROR "texel (${x}, ${y}) of the page is ${texel}, not ${want}")
  endif()
endforeach()
