# cmake -DENGINE=<torvan> -DDEMO=<demo folder> -DDATA=<tests/data> -DWORK=<scratch folder>
#       [-DSANITIZED=ON] -P check_world.cmake
# What the world does to a run, and what the run makes of it: the terminal
# closed under it (SIGHUP), its standard output's reader gone (a pipe into
# head), a display named where no server answers, a memory limit that
# leaves no room for Mesa's rasteriser. Each case runs the engine
# on a small data folder in WORK and checks its exit code, what it printed
# and what it left behind.
file(REMOVE_RECURSE ${WORK})
# The least that the start-up needs.
file(MAKE_DIRECTORY ${WORK}/least/data/sb_templates ${WORK}/instance ${WORK}/runtime)
file(WRITE ${WORK}/least/context.xml "<context>\n  <scene_config file=\"\\data\\scenes.xml\"/>\n"
           "  <layer_config file=\"\\data\\layers.xml\"/>\n</context>\n")
file(WRITE ${WORK}/least/data/scenes.xml "<scenes/>\n")
file(WRITE ${WORK}/least/data/layers.xml "<render_layers/>\n")
file(COPY ${DEMO}/data/sb_templates/sb_settings.xml DESTINATION ${WORK}/least/data/sb_templates)
file(WRITE ${WORK}/least/data/main.tsf "import Application;\nupdate() {\n  Application.quit();\n}\n")
foreach(copy endless printing)
  file(COPY ${WORK}/least/ DESTINATION ${WORK}/${copy})
endforeach()
file(COPY_FILE ${DATA}/messages/endless/main.tsf ${WORK}/endless/data/main.tsf)
file(COPY_FILE ${DATA}/world/printing/main.tsf ${WORK}/printing/data/main.tsf)
# The runtime folder takes the remote console's token file.
execute_process(COMMAND chmod 700 ${WORK}/runtime)
set(ENV{TORVAN_INSTANCE_DIR} ${WORK}/instance)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/runtime)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{SDL_VIDEODRIVER})
unset(ENV{TORVAN_REMOTE_COMMAND_PORT})
set(ENV{ALSOFT_DRIVERS} null)
set(SIGNAL ${CMAKE_CURRENT_LIST_DIR}/../tests/support/signal_when_ready.sh)

set(failures 0)
# fail(<name> <what>): one failed check, said with what the run printed.
macro(fail name what)
  message("FAILED ${name}: ${what}\n--- printed:\n${output}${errors}---")
  math(EXPR failures "${failures} + 1")
endmacro()
macro(passed name)
  message("ok ${name}")
endmacro()

# A closed terminal or a dropped ssh session (SIGHUP) ends the run as
# SIGTERM does: the frame loop ends, the run cleans up (the remote console's
# token file goes) and the code says which signal asked. The game makes the
# file "running" in its first frame.
set(token ${WORK}/runtime/torvan-remote-command.token)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TORVAN_REMOTE_COMMAND_PORT=0
                        ${SIGNAL} HUP file=${WORK}/endless/running ${ENGINE} -u -d ${WORK}/endless
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT code STREQUAL "129")
  fail(hangup "exit code ${code}, not 129")
elseif(NOT errors MATCHES "token in [^\n]*/runtime/torvan-remote-command\\.token\n")
  fail(hangup "no line naming the token file")
elseif(EXISTS ${token})
  fail(hangup "the token file ${token} is left behind")
else()
  passed(hangup)
endif()

# Standard output's reader goes after the first line: the run goes on to
# its end without it, and exits 0.
file(REMOVE ${WORK}/printing/finished)
execute_process(COMMAND ${ENGINE} -u -d ${WORK}/printing COMMAND head -n 1 WORKING_DIRECTORY ${WORK}
                RESULTS_VARIABLE codes OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT codes STREQUAL "0;0")
  fail(reader_gone "exit codes ${codes}, not 0;0 (the engine's, then head's)")
elseif(NOT output STREQUAL "frame 1\n" OR NOT errors STREQUAL "")
  fail(reader_gone "not the first line alone")
elseif(NOT EXISTS ${WORK}/printing/finished)
  fail(reader_gone "the game did not get to its end")
else()
  passed(reader_gone)
endif()

# A display named where no server answers: said once, and the run goes on
# without a window. It runs in a network namespace of its own (unshare), so
# no abstract socket of a server on the machine answers; the display's
# number is one whose socket file is not there. SDL's attempt at the
# display keeps a block of its D-Bus connection to the end, as the display
# tests' do (tests/CMakeLists.txt): the leak check is off for it.
set(display 4711)
while(EXISTS /tmp/.X11-unix/X${display})
  math(EXPR display "${display} + 1")
endwhile()
execute_process(COMMAND unshare -rn ${CMAKE_COMMAND} -E env DISPLAY=:${display}
                        "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0" ${ENGINE} -u -d ${WORK}/least
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT code STREQUAL "0")
  fail(no_display_server "exit code ${code}, not 0")
elseif(NOT "${output}${errors}" STREQUAL
       "[Window] No display server answered at DISPLAY=:${display}; running without a window\n")
  fail(no_display_server "not the one line that says so")
else()
  passed(no_display_server)
endif()

# Under a memory limit (ulimit -v) that leaves too little address space for
# Mesa's software rasteriser (it failed, or crashed, making its context),
# the run draws nothing, says why, and goes on. The sanitizers reserve far
# more address space than any such limit: only the optimised build runs it.
if(NOT SANITIZED)
  file(REMOVE_RECURSE ${WORK}/least/data/settings)
  execute_process(COMMAND sh -c "ulimit -v 1200000 && exec \"$0\" -u -d \"$1\"" ${ENGINE} ${WORK}/least
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT code STREQUAL "0")
    fail(memory_limit "exit code ${code}, not 0")
  elseif(NOT "${output}${errors}" MATCHES
         "^\\[Application\\] Drawing nothing: the process's memory limit \\(ulimit -v\\) of 1171 MB leaves [0-9]+ MB of address space, and Mesa's software rasteriser takes some 1536 MB\n$")
    fail(memory_limit "not the one line that says why nothing is drawn")
  else()
    passed(memory_limit)
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks of what the world does failed")
endif()
