# cmake -DBAKE=<bake-demo-lightmaps> -DENGINE=<torvan> -DATLAS=<lightmap_atlas> -DDEMO=<folder> -DCOPY=<folder>
#       -P bake_demo.cmake
# The folder the demo test runs on: a copy of the demo folder (the demo
# itself is not written to) with the yard's lightmaps in COPY/lightmaps,
# baked by the engine in the mode "lightmap_server" when they are missing
# or older than their sources, and packed onto their atlas page in the
# copy's data/textures/lightmaps.
file(REMOVE_RECURSE ${COPY}/data ${COPY}/context.xml)
file(COPY ${DEMO}/data ${DEMO}/context.xml DESTINATION ${COPY})
execute_process(COMMAND ${BAKE} ${ENGINE} ${DEMO} ${COPY}/lightmaps ${ATLAS} ${COPY}/data/textures/lightmaps
                RESULT_VARIABLE code)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "the lightmap bake ended with ${code}")
endif()
