# cmake -DENGINE=<torvan> -DTOOL=<torvan-script> -DDEMO=<folder> -DDATA=<tests/data/messages>
#       -DWORK=<scratch folder> -P check_messages.cmake
# What a user sees when something is wrong: each case runs the engine or the
# script tool on bad input and checks its exit code and that what it prints
# says what happened and where. Cases run one after another in WORK, which
# also gets the crash logs.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty ${WORK}/instance)
file(COPY ${DATA}/scripts DESTINATION ${WORK})
# A copy of the demo with one damaged file each.
foreach(copy bad_scenes bad_level)
  file(COPY ${DEMO}/ DESTINATION ${WORK}/${copy})
endforeach()
file(WRITE ${WORK}/bad_scenes/data/settings/scenes.xml "<scenes>\n  <scene name=\"stage\"\n")
file(WRITE ${WORK}/bad_level/data/levels/orbit/level.xml "<level name=\"orbit\">\n  <unclosed>\n")
set(ENV{TORVAN_INSTANCE_DIR} ${WORK}/instance)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{SDL_VIDEODRIVER})
set(ENV{ALSOFT_DRIVERS} null)

set(failures 0)
# check(NAME <name> CODE <exit code> EXPECT <regex> [REJECT <regex>] [MAX_LINES n] COMMAND <program> <args>...)
function(check)
  cmake_parse_arguments(CASE "" "NAME;CODE;EXPECT;REJECT;MAX_LINES" "COMMAND" ${ARGN})
  execute_process(COMMAND ${CASE_COMMAND} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(text "${output}${errors}")
  set(problems "")
  if(NOT code STREQUAL CASE_CODE)
    string(APPEND problems " exit code ${code}, not ${CASE_CODE};")
  endif()
  if(NOT text MATCHES "${CASE_EXPECT}")
    string(APPEND problems " no match for: ${CASE_EXPECT};")
  endif()
  if(DEFINED CASE_REJECT AND text MATCHES "${CASE_REJECT}")
    string(APPEND problems " matches what it must not: ${CASE_REJECT};")
  endif()
  if(DEFINED CASE_MAX_LINES)
    string(REGEX MATCHALL "\n" lines "${text}")
    list(LENGTH lines count)
    if(count GREATER CASE_MAX_LINES)
      string(APPEND problems " ${count} lines, more than ${CASE_MAX_LINES};")
    endif()
  endif()
  if(problems)
    message("FAILED ${CASE_NAME}:${problems}\n--- printed:\n${text}---")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  else()
    message("ok ${CASE_NAME}")
  endif()
endfunction()

# The data folder.
check(NAME missing_folder CODE 1 EXPECT "Could not load context.xml: the data folder [^\n]*/missing does not exist"
      COMMAND ${ENGINE} -u -d ${WORK}/missing)
check(NAME file_as_folder CODE 1 EXPECT "Could not load context.xml: the data folder [^\n]*a_file.txt is not a folder"
      COMMAND ${ENGINE} -u -d ${DATA}/a_file.txt)
check(NAME folder_without_context CODE 1 EXPECT "the data folder [^\n]*/empty holds no context.xml"
      COMMAND ${ENGINE} -u -d ${WORK}/empty)
# XML: the real cause and where.
check(NAME invalid_utf8 CODE 1
      EXPECT "bad_utf8/context.xml: [^\n]*\\(3\\): [^\n]*\\(invalid UTF-8: byte 0xE9 at byte offset 57\\)"
      COMMAND ${ENGINE} -u -d ${DATA}/bad_utf8)
check(NAME one_byte CODE 1 EXPECT "empty \\(1 byte; an XML file holds at least 4\\)"
      COMMAND ${ENGINE} -u -d ${DATA}/one_byte)
check(NAME garbage CODE 1 EXPECT "\\(1\\): Expected < \\(found U\\+008F\\)"
      COMMAND ${ENGINE} -u -d ${DATA}/garbage)
check(NAME scene_configuration CODE 1
      EXPECT "Failed loading scene config file! [^\n]*scenes.xml: [^\n]*\\([23]\\): "
      COMMAND ${ENGINE} -u -d ${WORK}/bad_scenes)
check(NAME skipped_level CODE 0 EXPECT "\\[Application\\] Skipped the level file [^\n]*orbit[/\\\\]level.xml: "
      COMMAND ${ENGINE} -u -d ${WORK}/bad_level)
# Without -u and with -q no dialog shows: the terminal still hears of it,
# and of where the report went.
check(NAME quiet CODE 1
      EXPECT "Could not load context.xml: [^\n]*\n\\[Application\\] The crash report was appended to [^\n]*/crashlog.txt"
      COMMAND ${ENGINE} -q -d ${WORK}/missing)
# Writing the renderer settings.
check(NAME settings_missing_folder CODE 1 EXPECT "Cannot write [^\n]*/missing-dir/file: the folder [^\n]* does not exist"
      COMMAND ${ENGINE} -c ${WORK}/missing-dir/file)
# CMake drops an empty argument; the shell passes it.
check(NAME settings_empty_name CODE 0 EXPECT "^$" COMMAND sh -c "exec \"$0\" -c ''" ${ENGINE})
if(NOT EXISTS ${WORK}/renderer_settings.xml)
  message("FAILED settings_empty_name: no renderer_settings.xml in ${WORK}")
  math(EXPR failures "${failures} + 1")
endif()
# The script tool and the compiler.
check(NAME tool_help CODE 0 EXPECT "^usage: torvan-script FILE.tsf \\[function\\]" COMMAND ${TOOL} --help)
check(NAME tool_missing_file CODE 2 EXPECT "no such file: x.tsf" COMMAND ${TOOL} x.tsf)
check(NAME tool_no_function CODE 1 EXPECT "no function 'nosuchfunction' in plain.tsf"
      COMMAND ${TOOL} scripts/plain.tsf nosuchfunction)
check(NAME unrecognized_token CODE 1 EXPECT "token.tsf\\(2\\): Unrecognized token '\\$'" REJECT "token.tsf\\(2\\):token"
      COMMAND ${TOOL} scripts/token.tsf)
check(NAME end_of_file CODE 1 EXPECT "Non valid statement \\(token:end of file\\)" COMMAND ${TOOL} scripts/brace.tsf)
check(NAME many_errors CODE 1 EXPECT "\n\\.\\.\\. and [0-9]+ more errors" MAX_LINES 30 COMMAND ${TOOL} scripts/noise.tsf)
check(NAME deep_recursion CODE 1 EXPECT "stack overflow\nSCRIPT STACK\n(\trecursion.tsf\\(1\\)\n)+\t\\.\\.\\. [0-9]+ more frames \\.\\.\\.\n"
      MAX_LINES 30 COMMAND ${TOOL} scripts/recursion.tsf)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} message checks failed")
endif()
