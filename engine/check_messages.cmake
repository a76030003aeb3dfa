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
foreach(copy bad_scenes bad_level warnings damaged_model bad_density)
  file(COPY ${DEMO}/ DESTINATION ${WORK}/${copy})
endforeach()
file(WRITE ${WORK}/bad_scenes/data/settings/scenes.xml "<scenes>\n  <scene name=\"stage\"\n")
# An element that line 2 opens and nothing closes.
file(WRITE ${WORK}/bad_level/data/levels/orbit/level.xml "<level name=\"orbit\">\n  <unclosed>\n  <fine/>\n</level>\n")
# The barrel's model file cut in half.
file(SIZE ${WORK}/damaged_model/data/scenes/barrel.torvan barrel_size)
math(EXPR barrel_half "${barrel_size} / 2")
execute_process(COMMAND truncate -s ${barrel_half} ${WORK}/damaged_model/data/scenes/barrel.torvan)
# Its start level asks for what is missing or broken (data/main.tsf).
# COPY_FILE, not COPY: COPY skips a file whose time stamp matches the one it
# would replace, as a fresh checkout's demo main.tsf may.
file(COPY_FILE ${DATA}/warnings/main.tsf ${WORK}/warnings/data/main.tsf)
file(WRITE ${WORK}/warnings/data/world/broken.xml "<level>\n  <unclosed>\n")
# Its <objetc> is read by no one.
file(WRITE ${WORK}/warnings/data/scenes/hollow.xml
     "<scene>\n  <load_scene file=\"\\data\\scenes\\gone.torvan\">\n    <objetc name=\"crate\"/>\n  </load_scene>\n</scene>\n")
file(REMOVE ${WORK}/warnings/data/sound/chime.wav)
file(READ ${WORK}/warnings/data/objects/units/barrel/barrel.xml barrel)
string(REPLACE "barrel.torvan" "no_barrel.torvan" barrel "${barrel}")
file(WRITE ${WORK}/warnings/data/objects/units/barrel/barrel.xml "${barrel}")
# A movie file that does not parse, a template value that is no number, a
# unit type naming a sound bank that none has.
file(WRITE ${WORK}/warnings/data/gui/broken.xml "<gui>\n  <movie name=\"broken\">\n</gui>\n")
file(READ ${WORK}/warnings/data/settings/physics.xml physics)
string(REPLACE "ray=\"block\"" "ray=\"block\" friction=\"rough\"" physics "${physics}")
file(WRITE ${WORK}/warnings/data/settings/physics.xml "${physics}")
# A density past any body's weight.
file(READ ${WORK}/bad_density/data/settings/physics.xml physics)
string(REPLACE "density=\"700\"" "density=\"1e40\"" physics "${physics}")
file(WRITE ${WORK}/bad_density/data/settings/physics.xml "${physics}")
file(READ ${WORK}/warnings/data/units/u_walker.xml units)
string(REPLACE "<soundbank name=\"demo\"/>" "<soundbank name=\"no_such_bank\"/>" units "${units}")
file(WRITE ${WORK}/warnings/data/units/u_walker.xml "${units}")
# Names that no reader takes: a sound's gain, a context element, and a
# template value whose default is written value=, as a unit type's override is.
file(READ ${WORK}/warnings/data/sound/demo.xml bank)
string(REPLACE "<sound name=\"chime\" gain=" "<sound name=\"chime\" gian=" bank "${bank}")
file(WRITE ${WORK}/warnings/data/sound/demo.xml "${bank}")
file(READ ${WORK}/warnings/context.xml context)
string(REPLACE "</context>" "\t<sonud settings=\"\\data\\settings\\sound.xml\"/>\n</context>" context "${context}")
file(WRITE ${WORK}/warnings/context.xml "${context}")
file(READ ${WORK}/warnings/data/sb_templates/sb_settings.xml templates)
string(REPLACE "name=\"orbit_radius\" type=\"number\" default=" "name=\"orbit_radius\" type=\"number\" value="
       templates "${templates}")
file(WRITE ${WORK}/warnings/data/sb_templates/sb_settings.xml "${templates}")
# A unit type whose <model> is misspelt.
file(WRITE ${WORK}/warnings/data/units/u_slip.xml
     "<units>\n  <unit name=\"slip\" type=\"prop\" radius=\"30\">\n    <modle file=\"units\\\\barrel\\\\barrel.xml\"/>\n"
     "  </unit>\n</units>\n")
# A data folder of the least that the start-up needs, without data/settings/.
file(MAKE_DIRECTORY ${WORK}/least/data/sb_templates)
file(WRITE ${WORK}/least/context.xml "<context>\n  <scene_config file=\"\\data\\scenes.xml\"/>\n"
           "  <layer_config file=\"\\data\\layers.xml\"/>\n</context>\n")
file(WRITE ${WORK}/least/data/scenes.xml "<scenes/>\n")
file(WRITE ${WORK}/least/data/layers.xml "<render_layers/>\n")
file(COPY ${DEMO}/data/sb_templates/sb_settings.xml DESTINATION ${WORK}/least/data/sb_templates)
file(WRITE ${WORK}/least/data/main.tsf "import Application;\nupdate() {\n  Application.quit();\n}\n")
# The least folder with a game that saves, one that runs until asked to
# end, one whose script is empty, one whose init is misspelt, and one that
# reads a member that its object lacks.
foreach(copy saving endless empty_script misnamed member_slip editors wide)
  file(COPY ${WORK}/least/ DESTINATION ${WORK}/${copy})
  file(COPY_FILE ${DATA}/${copy}/main.tsf ${WORK}/${copy}/data/main.tsf)
endforeach()
# Files from other systems: beside a script saved with a byte-order mark and
# CR line ends, a name holding '\' (a zip made on Windows, unpacked by a tool
# that keeps it) and a link out of the folder.
file(WRITE ${WORK}/editors/extra.xml "<extra/>\n")
file(RENAME ${WORK}/editors/extra.xml "${WORK}/editors/data\\extra.xml")
file(CREATE_LINK ${WORK}/empty ${WORK}/editors/data/shared SYMBOLIC)
# The least folder naming sound settings that do not parse, or that are not
# there.
foreach(copy bad_sound no_sound_settings)
  file(COPY ${WORK}/least/ DESTINATION ${WORK}/${copy})
  file(WRITE ${WORK}/${copy}/context.xml "<context>\n  <scene_config file=\"\\data\\scenes.xml\"/>\n"
             "  <layer_config file=\"\\data\\layers.xml\"/>\n  <sound settings=\"\\data\\sound.xml\"/>\n</context>\n")
endforeach()
file(WRITE ${WORK}/bad_sound/data/sound.xml "<sound>\n  <wavebanks>\n</sound>\n")
set(ENV{TORVAN_INSTANCE_DIR} ${WORK}/instance)
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{SDL_VIDEODRIVER})
set(ENV{ALSOFT_DRIVERS} null)

# Signals a program once it is ready for it (made a file, or printed a
# line), however long a loaded machine takes to get it there.
set(SIGNAL ${CMAKE_CURRENT_LIST_DIR}/../tests/support/signal_when_ready.sh)

set(failures 0)
# check(NAME <name> CODE <exit code> EXPECT <regex>... [REJECT <regex>] [MAX_LINES n] COMMAND <program> <args>...)
# Every EXPECT must match (none may hold a ';').
function(check)
  cmake_parse_arguments(CASE "" "NAME;CODE;REJECT;MAX_LINES" "EXPECT;COMMAND" ${ARGN})
  execute_process(COMMAND ${CASE_COMMAND} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE code
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(text "${output}${errors}")
  set(problems "")
  if(NOT code STREQUAL CASE_CODE)
    string(APPEND problems " exit code ${code}, not ${CASE_CODE};")
  endif()
  foreach(expect IN LISTS CASE_EXPECT)
    if(NOT text MATCHES "${expect}")
      string(APPEND problems " no match for: ${expect}\n")
    endif()
  endforeach()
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

# The data folder: a folder that is not there is a mistake, said once, not a
# crash. (The rejected words are the crash report's, not any "crash" that a
# checkout's path may hold.)
check(NAME missing_folder CODE 1 EXPECT "^Could not load context.xml: the data folder [^\n]*/missing does not exist[^\n]*\n$"
      REJECT "[Cc]rash (report|in application)|crashlog" COMMAND ${ENGINE} -d ${WORK}/missing)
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
check(NAME skipped_level CODE 0
      EXPECT "\\[Application\\] Skipped the level file [^\n]*orbit[/\\\\]level.xml: [^\n]*level.xml \\(4\\): Identifiers must match: </level> closes <unclosed>, which line 2 opened and nothing closed"
      COMMAND ${ENGINE} -u -d ${WORK}/bad_level)
# A damaged model file is named once, with the file that names it.
check(NAME damaged_model CODE 1
      EXPECT "\\[SceneModelLoader\\] data.main\\.tsf\\([0-9]+\\): The model file [^\n]*barrel\\.torvan \\(of [^\n]*barrel\\.xml\\) is damaged: it ends before its data does"
      REJECT "is damaged[^\n]*\n(.|\n)*is damaged" COMMAND ${ENGINE} -u -d ${WORK}/damaged_model)
# Members that answer void on what is missing or broken still say so, once
# each, with the script line that asked.
check(NAME warnings CODE 0 MAX_LINES 20
      EXPECT "\\[World\\] data.main\\.tsf\\(9\\): Cannot load the level \"[^\n]*missing\\.xml\": no such file\n"
             "\n\\[World\\] data.main\\.tsf\\(10\\): Cannot load the level \"[^\n]*broken\\.xml\": [^\n]*\\(3\\)"
             "\n\\[SceneManager\\] data.main\\.tsf\\(11\\): Cannot load the scene \"[^\n]*missing\\.xml\": no such file\n"
             "\n\\[UnitFactory\\] data.main\\.tsf\\(12\\): No unit type \"no_such_type\" to spawn\n"
             "\n\\[Sound\\] data.main\\.tsf\\(13\\): No sound \"no_such_sound\" in the sound banks\n"
             "\n\\[WAV\\] data.main\\.tsf\\(15\\): [^\n]*chime\\.wav: no such file\n"
             "\n\\[SceneModelLoader\\] data.main\\.tsf\\(16\\): [^\n]*barrel\\.xml\\(5\\): cannot open the model file [^\n]*no_barrel\\.torvan\n"
             "\n\\[SceneManager\\] data.main\\.tsf\\(18\\): Cannot load the object file \"[^\n]*gone\\.torvan\": no such file\n"
             "\n\\[UnitFactory\\] [^\n]*u_walker\\.xml\\(8\\): No sound bank \"no_such_bank\" for the unit type \"walker\"\n"
             "\n\\[Sound\\] data.main\\.tsf\\(19\\): No sound bank \"no_such_bank\"\n"
             "\n\\[GUI\\] data.main\\.tsf\\(20\\): No movie \"no_such_movie\" in the movie files\n"
             "\n\\[GUI\\] Cannot read the movie file \"[^\n]*broken\\.xml\": [^\n]*broken\\.xml \\(3\\): "
             "\\[BodyTemplate\\] [^\n]*physics\\.xml\\(11\\): friction=\"rough\" is not a number. it is ignored\n"
             "\n\\[ImageParser\\] data.main\\.tsf\\(25\\): No image file \"wood\" \\(\\.dds or \\.tga\\) for the object file [^\n]*gallery\\.torvan: it draws as a checker board\n"
             "\n\\[UnitFactory\\] data.main\\.tsf\\(23\\): The unit type \"slip\" \\([^\n]*u_slip\\.xml\\(2\\)\\) names no model: it has no <model file=\"...\"/>\n"
             "\n\\[UnitDatabase\\] data.units.u_slip\\.xml\\(3\\): <unit> element <modle> is not read \\(did you mean <model>\\?\\)\n"
             "\n\\[SceneManager\\] [^\n]*data.scenes.hollow\\.xml\\(3\\): <load_scene> element <objetc> is not read \\(did you mean <object>\\?\\)\n"
             "\n\\[Sound\\] [^\n]*data.sound.demo\\.xml\\(6\\): <sound> attribute \"gian\" is not read \\(did you mean \"gain\"\\?\\)\n"
             "(^|\n)\\[ContextSettings\\] [^\n]*context\\.xml\\([0-9]+\\): <context> element <sonud> is not read \\(did you mean <sound>\\?\\)\n"
             "\n\\[StatsBlockDatabase\\] data.sb_templates.sb_settings\\.xml\\([0-9]+\\): <var> attribute \"value\" is not read\n"
      REJECT "\\(17\\): [^\n]*no_barrel|\\(26\\): No image|\\(24\\): The unit type|source/|(^|\n)\\[Sound\\] No sound bank"
      COMMAND ${ENGINE} -u -d ${WORK}/warnings)
# A sound settings file that does not parse, or is missing: said once, with
# the parse error's line; sound then runs without banks.
check(NAME sound_settings_broken CODE 0 MAX_LINES 1
      EXPECT "^\\[Sound\\] Cannot read the sound settings \"[^\n]*sound\\.xml\": [^\n]*sound\\.xml \\(3\\): [^\n]*; sound runs without its banks, on default settings\n$"
      COMMAND ${ENGINE} -u -d ${WORK}/bad_sound)
check(NAME sound_settings_missing CODE 0
      EXPECT "^\\[Sound\\] No sound settings file \"[^\n]*sound\\.xml\"; sound runs without its banks, on default settings\n$"
      COMMAND ${ENGINE} -u -d ${WORK}/no_sound_settings)
# Without a sound card (ALSA finds no configuration, so no card either):
# one line of ours, none of ALSA's or OpenAL's.
check(NAME no_sound_card CODE 0 MAX_LINES 1 EXPECT "^\\[Application\\] Sound is silent: Failed to initialize OpenAL[^\n]*\n$"
      COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH=${WORK}/no_alsa.conf
              ${ENGINE} -u -d ${WORK}/least)
# A material's density that no body can weigh ends the start at its line.
check(NAME bad_density CODE 1
      EXPECT "\\[BodyTemplateDatabase\\] [^\n]*physics\\.xml\\(8\\): Material wood: density \"1e40\" is not a number above 0"
      COMMAND ${ENGINE} -u -d ${WORK}/bad_density)
# The least data folder: the renderer settings go into a new data/settings/,
# as text alone.
check(NAME least_folder CODE 0 EXPECT "^$" COMMAND ${ENGINE} -u -d ${WORK}/least)
file(READ ${WORK}/least/data/settings/renderer_settings.xml settings HEX)
if(NOT settings MATCHES "0a$")
  message("FAILED least_folder: renderer_settings.xml does not end in its last line feed")
  math(EXPR failures "${failures} + 1")
endif()
# Without -u and with -q no dialog shows: the terminal still hears of it,
# and of where the report went.
check(NAME quiet CODE 1
      EXPECT "Could not load context.xml: [^\n]*garbage/context.xml: [^\n]*\n\\[Application\\] The crash report was appended to [^\n]*/crashlog.txt"
      COMMAND ${ENGINE} -q -d ${DATA}/garbage)
# A start script with nothing that the engine calls runs nothing: it says so
# (and runs until asked to end); a near name of one says which was meant.
check(NAME empty_script CODE 143
      EXPECT "^\\[Application\\] data.main\\.tsf: The level script has no function init\\(\\) or update\\(\\), so nothing of it runs"
      COMMAND ${SIGNAL} TERM "printed=The level script has no function" ${ENGINE} -u -d ${WORK}/empty_script)
check(NAME misnamed_init CODE 0
      EXPECT "^\\[Application\\] data.main\\.tsf: The level script has no function init\\(\\), so its inti\\(\\) is never called \\(did you mean init\\?\\)\n$"
      COMMAND ${ENGINE} -u -d ${WORK}/misnamed)
# A run-time error without -u: the message with the member meant, then the
# script's calls.
check(NAME member_slip CODE 1
      EXPECT "^data.main\\.tsf\\(11\\): cant find member: fovv in type <Camera> \\(did you mean fov\\?\\)\nSCRIPT STACK\n\tdata.main\\.tsf\\(15\\)\n\\[Application\\] The crash report"
      COMMAND ${ENGINE} -q -d ${WORK}/member_slip)
# A save cut short is refused with a warning, nothing of it is loaded, and
# the game goes on.
# The script runs; what the folder's listing passes over is said, once each.
check(NAME other_systems CODE 0 MAX_LINES 3
      EXPECT "(^|\n)ran to line 6\n"
             "(^|\n)\\[DiskFileSystem\\] [^\n]*/editors/data\\\\extra\\.xml is passed over: its name holds '\\\\'[^\n]*move the file to [^\n]*/editors/data/extra\\.xml\\)\n"
             "(^|\n)\\[DiskFileSystem\\] [^\n]*/editors/data/shared is passed over: it is a link to [^\n]*/empty, outside the data folder "
      COMMAND ${ENGINE} -u -d ${WORK}/editors)
check(NAME wide_script CODE 1
      EXPECT "\\[ScriptRTE\\] data.main\\.tsf is UTF-16 little-endian text \\(its byte-order mark is FF FE\\); scripts are read as UTF-8: save it as UTF-8"
      COMMAND ${ENGINE} -u -d ${WORK}/wide)
check(NAME saving CODE 0 EXPECT "^saved true\n$" COMMAND ${ENGINE} -u -d ${WORK}/saving)
file(SIZE ${WORK}/saving/data/game.sav saved_size)
math(EXPR half "${saved_size} / 2")
execute_process(COMMAND truncate -s ${half} ${WORK}/saving/data/game.sav)
check(NAME cut_save CODE 0
      EXPECT "^load false\n" "\\[Save\\] data.main\\.tsf\\(16\\): The saved game [^\n]*game\\.sav is damaged: "
      REJECT "loaded "
      COMMAND ${ENGINE} -u -d ${WORK}/saving)
# A run asked to end exits as a shell reports a program that the signal
# ended, so that a wrapper can tell (a run that ends by itself exits 0). The
# game makes the file "running" in its first frame.
check(NAME interrupted CODE 130 EXPECT "^$"
      COMMAND ${SIGNAL} INT file=${WORK}/endless/running ${ENGINE} -u -d ${WORK}/endless)
check(NAME terminated CODE 143 EXPECT "^$"
      COMMAND ${SIGNAL} TERM file=${WORK}/endless/running ${ENGINE} -u -d ${WORK}/endless)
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
check(NAME engine_help CODE 0 EXPECT "^Usage: torvan \\[OPTIONS\\]" "\n    -d <dir>" "\n    -q "
      "\n        Unit testing mode: errors on the terminal, no dialog\n" REJECT " \n" COMMAND ${ENGINE} --help)
check(NAME engine_version CODE 0 EXPECT "^Torvan [0-9.]+\n$" COMMAND ${ENGINE} --version)
# A mistyped option or a folder without -d: named, with the usage after it.
check(NAME unknown_option CODE 1 EXPECT "^Unknown option: -x\nUsage: torvan" COMMAND ${ENGINE} -x)
check(NAME unexpected_argument CODE 1
      EXPECT "^Unexpected argument \"demo/\" \\(the data folder is given as -d <dir>\\)\nUsage: torvan"
      COMMAND ${ENGINE} demo/)
check(NAME tool_help CODE 0 EXPECT "^usage: torvan-script FILE.tsf \\[function\\]" COMMAND ${TOOL} --help)
check(NAME tool_missing_file CODE 2 EXPECT "no such file: x.tsf" COMMAND ${TOOL} x.tsf)
check(NAME tool_no_function CODE 1 EXPECT "no function 'nosuchfunction' in plain.tsf"
      COMMAND ${TOOL} scripts/plain.tsf nosuchfunction)
check(NAME unrecognized_token CODE 1 EXPECT "token.tsf\\(2\\): Unrecognized token '\\$'" REJECT "token.tsf\\(2\\):token"
      COMMAND ${TOOL} scripts/token.tsf)
check(NAME end_of_file CODE 1 EXPECT "Non valid statement \\(token:end of file\\)" COMMAND ${TOOL} scripts/brace.tsf)
# One mistake, one episode: "syntax error" where the compiler finds it, then
# what the rule that recovers says, at the mistake's line: a missing ';', a
# missing ')' in the last function.
check(NAME one_error_each CODE 1 MAX_LINES 5
      EXPECT "^mistakes\\.tsf\\(3\\):syntax error \\(token:y\\)\nmistakes\\.tsf\\(2\\):Non valid statement \\(token:y\\)\n"
             "mistakes\\.tsf\\(8\\):syntax error \\(token:\\{\\)\nmistakes\\.tsf\\(8\\):Not a valid test expression\n"
      COMMAND ${TOOL} scripts/mistakes.tsf)
# Texts where a number or a function is wanted, too few arguments, and
# imports that name nothing, said with the name meant.
check(NAME script_texts CODE 0
      EXPECT "texts\\.tsf\\(7\\): add: the function is given as the text \"tick\", which calls nothing \\(name the function without quotes\\); no callback is added\n"
             "texts\\.tsf\\(8\\): for_each: the function is given as the text \"tick\", which calls nothing \\(name the function without quotes\\); nothing is called\n"
             "texts\\.tsf\\(9\\): the text \"ten\" is not a number, given where a number is wanted; it is taken as -1\n"
             "texts\\.tsf\\(10\\): the text \"7OO\" is not a number, given where a number is wanted; it is taken as 7\n"
             "texts\\.tsf\\(11\\): the text \"frame 1\" is not a number, given where a number is wanted; it is taken as -1\n"
      REJECT "frame 2" MAX_LINES 6 COMMAND ${TOOL} scripts/texts.tsf)
check(NAME script_counts CODE 1
      EXPECT "counts\\.tsf\\(4\\): To few arguments to: <Math>\\.<member\\(number, number, number\\):number> \\(Math\\.clamp takes 3 arguments, 2 given\\)"
      COMMAND ${TOOL} scripts/counts.tsf)
check(NAME script_imports CODE 1
      EXPECT "imports\\.tsf\\(2\\): Script error: Cant find object to import \\(Containrs\\) \\(did you mean Containers\\?\\)"
      COMMAND ${TOOL} scripts/imports.tsf)
check(NAME script_lib_import CODE 1
      EXPECT "lib_import\\.tsf\\(1\\): Script error: Cant find object to import \\(shapes\\.squre\\) \\(did you mean shapes\\.square\\?\\)"
      COMMAND ${TOOL} scripts/lib_import.tsf)
# Ctrl-C or SIGTERM stops a script that never returns, saying where (a
# process that the signal ended would exit 143). The tool is signalled once
# (its whole group would be signalled twice, and a tool that has taken the
# first signal takes the second as "asked twice"), once its script has made
# the file "running" beside it and spins.
check(NAME tool_interrupted CODE 130 EXPECT "endless\\.tsf\\([0-9]+\\): Stopped: the program was asked to end"
      COMMAND ${SIGNAL} TERM file=${WORK}/scripts/running ${TOOL} scripts/endless.tsf)
check(NAME many_errors CODE 1 EXPECT "\n\\.\\.\\. and [0-9]+ more errors" MAX_LINES 30 COMMAND ${TOOL} scripts/noise.tsf)
check(NAME deep_recursion CODE 1 EXPECT "stack overflow\nSCRIPT STACK\n(\trecursion.tsf\\(1\\)\n)+\t\\.\\.\\. [0-9]+ more frames \\.\\.\\.\n"
      MAX_LINES 30 COMMAND ${TOOL} scripts/recursion.tsf)

# A small game (a unit with a body, a sound, a save, a key, a GUI text) whose
# data names what is not there: each mistake is said with its file, line and
# the name meant, and the run goes on; right data says nothing.
function(game_copy name)
  file(COPY ${DATA}/names/ DESTINATION ${WORK}/${name})
  file(COPY ${DEMO}/data/sb_templates/sb_settings.xml DESTINATION ${WORK}/${name}/data/sb_templates)
  file(COPY ${DEMO}/data/scenes/barrel.torvan DESTINATION ${WORK}/${name}/data/scenes)
  file(COPY ${DEMO}/data/fonts/demo_sans.abc ${DEMO}/data/fonts/demo_sans.tga DESTINATION ${WORK}/${name}/data/fonts)
  file(COPY_FILE ${DEMO}/data/sound/chime.wav ${WORK}/${name}/data/sound/bell.wav)
  file(MAKE_DIRECTORY ${WORK}/${name}/data/saves)
endfunction()
# overlay(<from> <to>): every file under the first folder over the second
# (COPY_FILE: COPY skips a file whose time stamp matches the one it would
# replace, as a fresh checkout's may).
function(overlay from to)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${from} ${from}/*)
  foreach(name IN LISTS files)
    get_filename_component(folder ${to}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(COPY_FILE ${from}/${name} ${to}/${name})
  endforeach()
endfunction()
# edit(<file> <from> <to>): the text replaced in the file (either may hold a ';').
function(edit path from to)
  file(READ ${path} text)
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()
foreach(copy right_game context_names data_names body_kind unit_file movie_font level_name start_level level_extension)
  game_copy(${copy})
endforeach()
edit(${WORK}/context_names/context.xml "physics.xml" "phsyics.xml")
edit(${WORK}/context_names/context.xml "data\\gui\"" "data\\guis\"")
edit(${WORK}/context_names/context.xml "</context>" "  <units base=\"\\data\\unit\"/>\n</context>")
file(COPY_FILE ${WORK}/data_names/data/units/u_game.xml ${WORK}/data_names/data/units/game.xml)
edit(${WORK}/data_names/data/units/u_game.xml "  </unit>" "    <sounds><default_soundsource source=\"drumm\"/></sounds>\n  </unit>")
set(barrel ${WORK}/data_names/data/objects/barrel/barrel.xml)
edit(${barrel} "\"root\"" "\"rot\"")
edit(${barrel} "template=\"crate\"" "template=\"crat\"")
edit(${barrel} "collision_type=\"box\"" "collision_type=\"box\" material=\"wod\"")
edit(${barrel} "</dynamic_object>" "  <body name=\"lid_body\">\n    <shape name=\"lid\" collision_type=\"box\"/>\n  </body>\n</dynamic_object>")
file(WRITE ${WORK}/data_names/data/sound/bell.wav "garbage\n")
set(main ${WORK}/data_names/data/main.tsf)
edit(${main} "/data/saves/" "/data/savez/")
edit(${main} "\"space\"" "\"spacebar\"")
edit(${main} "play(\"hud\")" "play(\"hdu\")")
edit(${main} "    bell := Sound.make(\"bell\");"
     "    World.spawn_unit(\"barel\", Math.Vector3(0, 0, 100), Math.RotationYPR(0, 0, 0));\n    Sound.make(\"bel\");\n    bell := Sound.make(\"bell\");")
# A shape kind that is no kind leaves a body without mass, which its model
# leaves out; a unit file cut short leaves its types out. Both are said and
# the game goes on.
edit(${WORK}/body_kind/data/objects/barrel/barrel.xml "collision_type=\"box\"" "collision_type=\"boxx\"")
file(READ ${WORK}/unit_file/data/units/u_game.xml units)
string(LENGTH "${units}" units_size)
math(EXPR units_half "${units_size} / 2")
string(SUBSTRING "${units}" 0 ${units_half} units)
file(WRITE ${WORK}/unit_file/data/units/u_game.xml "${units}")
# What ends the run says where: a GUI text's font is not there, a level
# script is not there.
edit(${WORK}/movie_font/data/gui/hud.xml "font=\"demo_sans\"" "font=\"demo_san\"")
file(COPY_FILE ${WORK}/level_name/data/main.tsf ${WORK}/level_name/data/third.tsf)
edit(${WORK}/level_name/data/main.tsf "    Application.quit();" "    Application.exec(\"thrid\");")
edit(${WORK}/level_extension/data/main.tsf "    Application.quit();" "    Application.exec(\"main.tsf\");")
edit(${WORK}/start_level/context.xml "<context>" "<context>\n  <script exec=\"mian\"/>")

check(NAME right_game CODE 0 EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\n$" COMMAND ${ENGINE} -u -d ${WORK}/right_game)
check(NAME context_names CODE 0
      EXPECT "\\[BodyTemplateDatabase\\] [^\n]*context\\.xml\\(4\\): settings=\"[^\n]*phsyics\\.xml\" names no physics settings file; [^\n]*\\(did you mean [^\n]*settings.physics\\.xml\\?\\)\n"
             "\\[GUI\\] [^\n]*context\\.xml\\(6\\): dir=\"[^\n]*guis\" names no folder; no movie is read \\(did you mean [^\n]*data.gui\\?\\)\n"
             "\\[UnitDatabase\\] [^\n]*context\\.xml\\(7\\): base=\"[^\n]*unit\" names no folder; no unit type is read \\(did you mean [^\n]*data.units\\?\\)\n"
      COMMAND ${ENGINE} -u -d ${WORK}/context_names)
check(NAME data_names CODE 0
      EXPECT "^play 0\nsaved false\nspace false\n"
             "\\[UnitDatabase\\] [^\n]*game\\.xml holds unit types but is not read: only files named u_\\*\\.xml are \\(rename it u_game\\.xml\\)\n"
             "\\[SceneModelLoader\\] data.main\\.tsf\\(9\\): [^\n]*barrel\\.xml\\(2\\): orientation_object=\"rot\" names no object of the model file [^\n]*barrel\\.torvan \\(did you mean root\\?\\)\n"
             "\\[BodyTemplate\\] [^\n]*barrel\\.xml\\(3\\): template=\"crat\" names no body template of the physics settings; it is ignored \\(did you mean crate\\?\\)\n"
             "\\[BodyTemplate\\] [^\n]*barrel\\.xml\\(4\\): material=\"wod\" names no physics material; \"default\" is taken \\(did you mean wood\\?\\)\n"
             "\\[BodyDescription\\] [^\n]*barrel\\.xml\\(7\\): name=\"lid\" names no scene object; the body \"lid_body\" is left out\n"
             "\\[UnitFactory\\] data.main\\.tsf\\(10\\): No unit type \"barel\" to spawn \\(did you mean barrel\\?\\)\n"
             "\\[Sound\\] data.main\\.tsf\\(11\\): No sound \"bel\" in the sound banks \\(did you mean bell\\?\\)\n"
             "\\[WAV\\] data.main\\.tsf\\(13\\): [^\n]*bell\\.wav: Not enough WAV header data\\.\n"
             "\\[Save\\] data.main\\.tsf\\(14\\): The game is not saved to \"/data/savez/game\\.sav\": its folder /data/savez/ does not exist \\(did you mean [^\n]*saves\\?\\)\n"
             "\\[Input\\] data.main\\.tsf\\(15\\): The controller \"[^\n]*\" has no button named \"spacebar\"; it reads as up \\(did you mean space\\?\\)\n"
             "\\[GUI\\] data.main\\.tsf\\(16\\): No movie \"hdu\" in the movie files \\(did you mean hud\\?\\)\n"
             "\\[UnitFactory\\] data.units.u_game\\.xml\\(4\\): source=\"drumm\" names no object of the unit's model; its sounds do not play \\(did you mean drum\\?\\)\n"
      MAX_LINES 16 COMMAND ${ENGINE} -u -d ${WORK}/data_names)
check(NAME body_kind CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\n"
             "\\[BodyDescription\\] [^\n]*barrel\\.xml\\(4\\): collision_type=\"boxx\" is no shape kind [^\n]*; the kind stays \"none\" \\(did you mean box\\?\\)\n"
             "\\[Body\\] [^\n]*barrel\\.xml\\(3\\): <body name=\"drum_body\"> is left out: Mass properties not valid to create rigid body\n"
      COMMAND ${ENGINE} -u -d ${WORK}/body_kind)
check(NAME unit_file CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\n"
             "\\[UnitDatabase\\] Cannot read [^\n]*u_game\\.xml: [^\n]*u_game\\.xml \\([0-9]+\\): [^\n]*; its unit types are not read\n"
             "\\[UnitFactory\\] data.main\\.tsf\\(9\\): No unit type \"barrel\" to spawn\n"
      COMMAND ${ENGINE} -u -d ${WORK}/unit_file)
check(NAME movie_font CODE 1
      EXPECT "\\[FontMakerFont\\]Cant find abc file \\([^\n]*demo_san\\) \\(did you mean demo_sans\\?\\) \\(in [^\n]*hud\\.xml\\(3\\): font=\"demo_san\"\\) \\(in Workspace\\.play\\)\n"
      COMMAND ${ENGINE} -u -d ${WORK}/movie_font)
check(NAME level_name CODE 1
      EXPECT "Script: data.thrid not found! \\(in data.main\\.tsf\\(18\\): Application\\.exec\\(\"thrid\"\\)\\) \\(did you mean data.third\\.tsf\\?\\)\n"
      COMMAND ${ENGINE} -u -d ${WORK}/level_name)
check(NAME start_level CODE 1
      EXPECT "Script: data.mian not found! \\(in [^\n]*context\\.xml\\(2\\): exec=\"mian\"\\) \\(did you mean data.main\\.tsf\\?\\)\n"
      COMMAND ${ENGINE} -u -d ${WORK}/start_level)
# A level named with its file's extension.
check(NAME level_extension CODE 1
      EXPECT "Script: data.main\\.tsf not found! \\(in data.main\\.tsf\\(18\\): Application\\.exec\\(\"main\\.tsf\"\\)\\) \\(a level is named without \"\\.tsf\": did you mean main\\?\\)\n"
      COMMAND ${ENGINE} -u -d ${WORK}/level_extension)

# The same game, with mistakes of one kind each, as docs/messages.md shows
# them. Names that no reader takes, each with the name meant when one is near:
game_copy(unread_names)
set(game ${WORK}/unread_names/data)
edit(${game}/settings/physics.xml "density=\"700\"" "density=\"700\" densty=\"700\"")
edit(${game}/settings/physics.xml "material=\"wood\"/>" "material=\"wood\" frictoin=\"0.5\"/>")
edit(${game}/units/u_game.xml "radius=\"30\"" "radius=\"30\" radus=\"30\"")
edit(${game}/gui/hud.xml "font_size=" "colour=\"1 1 1\" font_size=")
edit(${game}/objects/barrel/barrel.xml "collision_type=\"box\"" "collision_type=\"box\" colision=\"1\"")
edit(${game}/sound/waves.xml "<wave file=" "<wave fille=\"bell.wav\" file=")
check(NAME unread_names CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\n"
             "\\[BodyTemplateDatabase\\] [^\n]*physics\\.xml\\(2\\): <material> attribute \"densty\" is not read \\(did you mean \"density\"\\?\\)\n"
             "\\[BodyTemplateDatabase\\] [^\n]*physics\\.xml\\(4\\): <template> attribute \"frictoin\" is not read \\(did you mean \"friction\"\\?\\)\n"
             "\\[UnitDatabase\\] [^\n]*u_game\\.xml\\(2\\): <unit> attribute \"radus\" is not read \\(did you mean \"radius\"\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(3\\): <text> attribute \"colour\" is not read \\(did you mean \"color\"\\?\\)\n"
             "\\[SceneModelLoader\\] [^\n]*barrel\\.xml\\(4\\): <shape> attribute \"colision\" is not read\n"
             "\\[Sound\\] [^\n]*waves\\.xml\\(1\\): <wave> attribute \"fille\" is not read \\(did you mean \"file\"\\?\\)\n"
      MAX_LINES 9 COMMAND ${ENGINE} -u -d ${WORK}/unread_names)
# Numbers that are not wholly numbers: each refused with its place, the
# value's default kept; a resolution refused has its file written anew.
game_copy(number_words)
set(game ${WORK}/number_words/data)
file(WRITE ${game}/settings/renderer_settings.xml
     "<renderer_config>\n  <d3d_device adapter=\"Torvan memory device\" resolution=\"800x600\" windowed=\"false\"/>\n</renderer_config>\n")
edit(${game}/settings/physics.xml "material=\"wood\"/>" "material=\"wood\" friction=\"0,5\"/>")
edit(${game}/units/u_game.xml "radius=\"30\"" "radius=\"3O\"")
edit(${game}/gui/hud.xml "font_size=\"0.03\"" "font_size=\"0.03x\"")
edit(${game}/sound/game.xml "positioning=\"2d\"" "positioning=\"2d\" gain=\"-3dB\"")
check(NAME number_words CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\n"
             "\\[Application\\] [^\n]*renderer_settings\\.xml\\(2\\): the resolution \"800x600\" is no screen size [^\n]*\n"
             "\\[Application\\] [^\n]*renderer_settings\\.xml could not be used and is written anew; the old file is kept as [^\n]*renderer_settings\\.xml\\.bad\n"
             "\\[BodyTemplate\\] [^\n]*physics\\.xml\\(4\\): friction=\"0,5\" is not wholly a number; it is ignored\n"
             "\\[UnitDatabase\\] [^\n]*u_game\\.xml\\(2\\): Unit barrel: radius \"3O\" is not a length from 0 to 100000 \\(centimetres\\); it stays 0\n"
             "\\[XML\\] [^\n]*hud\\.xml\\(3\\): font_size=\"0.03x\" is not 1 to 2 finite numbers; it is ignored\n"
             "\\[Sound\\] [^\n]*game\\.xml\\(1\\): gain=\"-3dB\" is not wholly a number; it is ignored\n"
      MAX_LINES 9 COMMAND ${ENGINE} -u -d ${WORK}/number_words)
if(NOT EXISTS ${WORK}/number_words/data/settings/renderer_settings.xml.bad)
  message("FAILED number_words: the refused renderer settings are not kept")
  math(EXPR failures "${failures} + 1")
endif()
# A material's density, which the physics settings need, ends the start.
game_copy(density_word)
edit(${WORK}/density_word/data/settings/physics.xml "density=\"700\"" "density=\"7OO\"")
check(NAME density_word CODE 1
      EXPECT "\\[BodyTemplateDatabase\\] [^\n]*physics\\.xml\\(2\\): Material wood: density \"7OO\" is not a number above 0 and at most 1000000 \\(kilograms a cubic metre\\)"
      COMMAND ${ENGINE} -u -d ${WORK}/density_word)
# Text read as it was written: undeclared UTF-8, character references and
# encodings named in any case read right, in silence; what cannot be read
# right is said with its line.
game_copy(encodings)
overlay(${DATA}/kinds/encodings ${WORK}/encodings)
edit(${WORK}/encodings/data/main.tsf "update(time, step) {"
     "update(time, step) {\n    out.print(File.parse_xml(\"/data/notes/plain.xml\").parameter(\"title\"), \" | \", File.parse_xml(\"/data/notes/references.xml\").parameter(\"title\"), \" | \", File.parse_xml(\"/data/notes/utf8.xml\").parameter(\"title\"), \" | \", File.parse_xml(\"/data/notes/latin1.xml\").parameter(\"title\"), \"\\n\");")
check(NAME encodings CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\nCafé at night \\| Café été \\| Café \\| Café\n"
             "\\[Sound\\] Cannot read wave bank \"[^\n]*more_waves\\.xml\": [^\n]*more_waves\\.xml \\(1\\): Encoding windows-1252 not valid\n"
             "\\[XML\\] [^\n]*more\\.xml\\(2\\): &nbsp; is no entity this XML knows \\(&lt; &gt; &amp; &apos; &quot;\\); the file is not read\n"
             "\\[Sound\\] Cannot read sound bank \"[^\n]*more\\.xml\": not readable or not XML\n"
             "\\[XML\\] [^\n]*hud\\.xml\\(4\\): a byte here is not UTF-8 though the rest of the text is: the file is read as ISO-8859-1, [^\n]*\n"
      MAX_LINES 8 COMMAND ${ENGINE} -u -d ${WORK}/encodings)
# Refusals say what they refused: waves of formats not read, and console
# commands with a word they do not know or none, one line each.
game_copy(refusals)
overlay(${DATA}/kinds/refusals ${WORK}/refusals)
edit(${WORK}/refusals/data/main.tsf "bell.play()"
     "bell.play(), \" \", Sound.make(\"gong\").play(), \" \", Sound.make(\"horn\").play(), \" \", Sound.make(\"drum\").play(), \" \", Sound.make(\"pipe\").play(), \" \", Sound.make(\"flute\").play()")
edit(${WORK}/refusals/data/main.tsf "update(time, step) {"
     "update(time, step) {\n    Application.console_command(\"deflection debug partcles\");\n    Application.console_command(\"deflection debug all maybe\");\n    Application.console_command(\"novodex\");\n    Application.console_command(\"search focus x\");")
check(NAME refusals CODE 0
      EXPECT "^play 0 0 0 0 0 0\nsaved true\nspace false\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*bell\\.wav: Unknown WAV file compression used\\. \\(format tag 3: IEEE float\\)\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*gong\\.wav: Not enough WAV header data\\. \\(the data is AIFF, not WAV\\)\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*horn\\.wav: Unknown WAV file compression used\\. \\(format tag 7: mu-law\\)\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*drum\\.wav: big-endian \\(RIFX\\) WAV data is not supported, only little-endian RIFF\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*pipe\\.wav: Unknown WAV file compression used\\. \\(format tag 2: MS ADPCM\\)\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*flute\\.wav: 24-bit sound not supported \\(only 8 and 16\\)\n"
             "deflection: no flag \"partcles\" \\(did you mean particles\\?\\); nothing changed\\. Usage: deflection debug [^\n]*\n"
             "deflection: \"maybe\" is none of true, false, toggle: the flags are cleared\n\\[Novodex\\] Usage: novodex show\\|hide [^\n]*\n"
             "search: \"x\" is not a number: the focus is [0-9.]+\n"
      COMMAND ${ENGINE} -u -d ${WORK}/refusals)
# A script's value where the call can only mean something else: a text that
# is no number stored in a stats block's number, a function named by a text;
# each said once at its line, and the game goes on (objects still give -1).
game_copy(script_values)
edit(${WORK}/script_values/data/main.tsf "    World.gui()"
     "    object block := Application.make_statsblock(\"mine\", \"global\");\n    block.demo_frames := \"many\";\n    block.orbit_radius := World;\n    out.print(\"frames \", block.demo_frames, \" \", block.orbit_radius, \"\\n\");\n    out.print(\"trigger \", Input.keyboard().add_trigger(\"space\", \"jump\"), \"\\n\");\n    World.gui()")
check(NAME script_values CODE 0
      EXPECT "\nframes -1 -1\ntrigger -1\n"
             "\\[Script\\] data.main\\.tsf\\(15\\): the text \"many\" is not a number, given for the number \"demo_frames\" of the stats block \"global\"; it is taken as -1\n"
             "\\[Script\\] data.main\\.tsf\\(18\\): add_trigger: the function is given as the text \"jump\", which calls nothing \\(name the function without quotes\\); no trigger is added\n"
      MAX_LINES 7 COMMAND ${ENGINE} -u -d ${WORK}/script_values)
# A member given too few arguments names itself and what it takes.
game_copy(argument_count)
edit(${WORK}/argument_count/data/main.tsf "World.spawn_unit(\"barrel\", Math.Vector3(0, 0, 100), Math.RotationYPR(0, 0, 0))"
     "World.spawn_unit(\"barrel\")")
check(NAME argument_count CODE 1
      EXPECT "data.main\\.tsf\\(9\\): To few arguments to: <World>\\.<member\\(object, Vector3, Rotation, object\\):Unit> \\(World\\.spawn_unit takes 3 or 4 arguments, 1 given\\)"
      COMMAND ${ENGINE} -u -d ${WORK}/argument_count)
# A flag that is neither true nor false, and a folder loaded as a save.
game_copy(flags_and_saves)
edit(${WORK}/flags_and_saves/data/settings/physics.xml "material=\"wood\"/>" "material=\"wood\" fixed=\"yes\"/>")
edit(${WORK}/flags_and_saves/data/main.tsf "Save.save(\"/data/saves/game.sav\"), \"\\n\");"
     "Save.save(\"/data/saves/game.sav\"), \"\\n\");\n    out.print(\"load \", Save.load(\"/data/saves\"), \"\\n\");")
check(NAME flags_and_saves CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nload false\nspace false\n"
             "\\[XML\\] data.settings.physics\\.xml\\(4\\): fixed=\"yes\" is neither true nor false; it reads as false\n"
             "\\[Save\\] data.main\\.tsf\\(13\\): \"/data/saves\" is a folder, not a saved game\n"
      MAX_LINES 6 COMMAND ${ENGINE} -u -d ${WORK}/flags_and_saves)
# Without a sound device the game runs silent, and says so once.
game_copy(no_sound_device)
check(NAME no_sound_device CODE 0
      EXPECT "^play 0\nsaved true\nspace false\n\\[Application\\] Sound is silent: no sound device was found\n$"
      COMMAND ${CMAKE_COMMAND} -E env ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH=${WORK}/no_alsa.conf
              ${ENGINE} -u -d ${WORK}/no_sound_device)
# An image of another format under an image's name, or of a format not read,
# ends the run, naming the file and what it is: image_case(<name> <file of
# kinds/> <expected>), in a copy of the demo whose gallery loads the image.
function(image_case name image expect)
  file(COPY ${DEMO}/ DESTINATION ${WORK}/${name})
  file(COPY_FILE ${DATA}/warnings/main.tsf ${WORK}/${name}/data/main.tsf)
  file(COPY_FILE ${DATA}/kinds/${image} ${WORK}/${name}/data/textures/${image})
  check(NAME ${name} CODE 1 EXPECT "${expect}" COMMAND ${ENGINE} -u -d ${WORK}/${name})
  set(failures ${failures} PARENT_SCOPE)
endfunction()
image_case(image_format wood.tga
           "\n\\[ImageParser\\] data.main\\.tsf\\(25\\): data.textures.wood\\.tga: the file is a PNG image, not a TGA \\(in SceneManager\\.load\\)\n\nSCRIPT STACK\n\n\tdata.main\\.tsf\\(25\\)\n")
image_case(image_code wood.dds
           "\n\\[ImageParser\\] data.main\\.tsf\\(25\\): data.textures.wood\\.dds: the DDS pixel format is not read: FourCC \"ATI2\" \\(in SceneManager\\.load\\)\n")
# Context settings that name no file, each said at its line with the path
# meant; a physics rate out of range keeps the default.
file(COPY ${DEMO}/ DESTINATION ${WORK}/context_paths)
set(context ${WORK}/context_paths/context.xml)
edit(${context} "camera_shakes.xml" "camera_shake.xml")
edit(${context} "decals.xml" "decal.xml")
edit(${context} "instance_structs.xml" "instance_struct.xml")
edit(${context} "renderer_settings.xml" "renderer_setings.xml")
edit(${context} "<physics settings" "<physics fps=\"0\" settings")
check(NAME context_paths CODE 0
      EXPECT "\\[XML\\] [^\n]*context\\.xml\\(19\\): fps=\"0\" is outside 1 to 1000; it is ignored\n"
             "\\[Application\\] [^\n]*context\\.xml\\(12\\): file=\"[^\n]*renderer_setings\\.xml\" names no renderer settings file; one is written there with the default settings \\(did you mean [^\n]*renderer_settings\\.xml\\?\\)\n"
             "\\[BatcherRegistry\\] [^\n]*context\\.xml\\(17\\): file=\"[^\n]*instance_struct\\.xml\" names no instance structs file; no instance struct is read \\(did you mean [^\n]*instance_structs\\.xml\\?\\)\n"
             "\\[Camera\\] [^\n]*context\\.xml\\(16\\): file=\"[^\n]*camera_shake\\.xml\" names no camera shakes file; no shake is read \\(did you mean [^\n]*camera_shakes\\.xml\\?\\)\n"
             "\\[DecalManager\\] [^\n]*context\\.xml\\(18\\): file=\"[^\n]*decal\\.xml\" names no decals file; no decal kind is read \\(did you mean [^\n]*decals\\.xml\\?\\)\n"
      COMMAND ${ENGINE} -u -d ${WORK}/context_paths)

# Names in a movie that name nothing: each said once, at the movie file's
# line, with the name meant; a name given twice is said at the second, with
# where the first is; a frame count below 0 is refused.
game_copy(movie_names)
file(WRITE ${WORK}/movie_names/data/gui/hud.xml
     "<gui>\n  <movie name=\"hud\">\n"
     "    <text name=\"score\" font=\"demo_sans\" font_size=\"0.03\" size=\"0.3 0.03\" text=\"0\"/>\n"
     "    <trigger name=\"ring\" type=\"actions\"/>\n"
     "    <button name=\"ok\" size=\"0.1 0.1\">\n"
     "      <slot name=\"pressed\" trigger=\"rign\"/>\n"
     "      <connect signal=\"down\" to=\"scroe\" slot=\"show\"/>\n"
     "    </button>\n"
     "    <button name=\"cancel\" uses=\"okk\"/>\n"
     "    <layout size=\"1 1\"><item object=\"panel/scor\"/></layout>\n"
     "    <text name=\"score\" font=\"demo_sans\" font_size=\"0.03\" size=\"0.3 0.03\" text=\"1\"/>\n"
     "    <frame name=\"start\">\n"
     "      <place object=\"scroe\" at=\"0 0 0\"/>\n"
     "      <set_button object=\"ok\" trigger=\"rnig\" left=\"scroe\"/>\n"
     "      <set_button object=\"ok\" trigger=\"score\"/>\n"
     "      <goto_frame name=\"strat\"/>\n"
     "      <connect object=\"score\" signal=\"text_changed\" to=\"okk\" slot=\"show\"/>\n"
     "      <clone object=\"buton\" name=\"copy\"/>\n"
     "      <remove children_of=\"pnael\"/>\n"
     "      <callback function=\"f\" object1=\"scre\"/>\n"
     "    </frame>\n"
     "    <frame name=\"start\" skip=\"-2\"/>\n"
     "  </movie>\n</gui>\n")
check(NAME movie_names CODE 0
      EXPECT "^play [1-9][0-9]*\nsaved true\nspace false\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(9\\): uses=\"okk\" names no button written before it in the movie; the button copies none \\(did you mean ok\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(11\\): name=\"score\" names a second object of the movie \"hud\" \\(the first at [^\n]*hud\\.xml\\(3\\)\\); this later one replaces it\n"
             "\\[XML\\] [^\n]*hud\\.xml\\(22\\): skip=\"-2\" is below 0; it is ignored\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(22\\): name=\"start\" names a second frame of the reel \\(the first at [^\n]*hud\\.xml\\(12\\)\\); the label goes to this later frame\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(6\\): trigger=\"rign\" names no object or definition of the movie \"hud\"; the slot \"pressed\" runs no trigger \\(did you mean ring\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(7\\): to=\"scroe\" names no object or definition of the movie \"hud\"; the connection is not made \\(did you mean score\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(10\\): object=\"panel/scor\" names nothing: \"panel\" is no object or definition of the movie \"hud\"; the layout does not place it"
             "\\[GUI\\] [^\n]*hud\\.xml\\(13\\): object=\"scroe\" names no object or definition of the movie \"hud\"; the place action does nothing \\(did you mean score\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(14\\): trigger=\"rnig\" names no object or definition of the movie \"hud\"; the button keeps the trigger it had \\(did you mean ring\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(14\\): left=\"scroe\" names no object or definition of the movie \"hud\"; the button has no neighbour there \\(did you mean score\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(15\\): trigger=\"score\" names an object that is no trigger; the button keeps the trigger it had\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(16\\): name=\"strat\" names no frame label of the reel; the goto_frame action does nothing \\(did you mean start\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(17\\): to=\"okk\" names no object or definition of the movie \"hud\"; the connect action does nothing \\(did you mean ok\\?\\)\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(18\\): object=\"buton\" names no definition of the movie \"hud\"; the clone action makes nothing\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(19\\): children_of=\"pnael\" names no object or definition of the movie \"hud\"; the remove action does nothing\n"
             "\\[GUI\\] [^\n]*hud\\.xml\\(20\\): object1=\"scre\" names no object or definition of the movie \"hud\"; the callback is given void for it \\(did you mean score\\?\\)\n"
      MAX_LINES 19 COMMAND ${ENGINE} -u -d ${WORK}/movie_names)
# Sounds, waves, groups and banks named twice, each said at the second with
# the first's place; a wave bank's folder that is not there is said at the
# bank file before the waves it leaves missing.
game_copy(sound_names)
set(sound ${WORK}/sound_names/data/sound)
file(WRITE ${sound}/game.xml
     "<soundbank name=\"game\" default_wavebank=\"waves\"><sound name=\"bell\" positioning=\"2d\"/>\n"
     "  <sound name=\"bell\" positioning=\"3d\"/></soundbank>\n")
file(WRITE ${sound}/waves.xml
     "<wavebank name=\"waves\" dir=\"\\data\\sond\"><wave file=\"bell.wav\"/>\n"
     "  <wave name=\"bell\" file=\"chime.wav\"/></wavebank>\n")
file(WRITE ${sound}/more_waves.xml "<wavebank name=\"waves\" dir=\"\\data\\sound\"/>\n")
file(WRITE ${sound}/sound.xml
     "<sound>\n  <groups><group name=\"ui\"/>\n    <group name=\"ui\" priority=\"2\"/></groups>\n"
     "  <wavebanks><wavebank path=\"\\data\\sound\\waves.xml\"/>\n    <wavebank path=\"\\data\\sound\\more_waves.xml\"/></wavebanks>\n"
     "  <soundbanks><soundbank path=\"\\data\\sound\\game.xml\"/></soundbanks>\n</sound>\n")
check(NAME sound_names CODE 0
      EXPECT "^play 0\nsaved true\nspace false\n"
             "\\[Sound\\] [^\n]*sound\\.xml\\(3\\): name=\"ui\" names a second sound group \\(the first at [^\n]*sound\\.xml\\(2\\)\\); this later one replaces it\n"
             "\\[Sound\\] [^\n]*waves\\.xml\\(1\\): dir=\"[^\n]*sond\" names no folder; the waves of the bank \"waves\" are not there \\(did you mean [^\n]*data.sound\\?\\)\n"
             "\\[Sound\\] [^\n]*waves\\.xml\\(2\\): name=\"bell\" names a second wave \"bell\" of the bank \"waves\" \\(the first at [^\n]*waves\\.xml\\(1\\)\\); this later one replaces it\n"
             "\\[Sound\\] [^\n]*sound\\.xml\\(5\\): path=\"[^\n]*more_waves\\.xml\" holds a second wave bank named \"waves\" \\(the first in [^\n]*waves\\.xml\\); its name finds the first\n"
             "\\[Sound\\] [^\n]*game\\.xml\\(2\\): name=\"bell\" names a second sound of the bank \"game\" \\(the first at [^\n]*game\\.xml\\(1\\)\\); this later one replaces it\n"
             "\\[WAV\\] data.main\\.tsf\\(11\\): [^\n]*sond.chime\\.wav: no such file\n"
      MAX_LINES 9 COMMAND ${ENGINE} -u -d ${WORK}/sound_names)
# A macro that uses itself is named, as the cycle it is.
game_copy(macro_cycle)
file(WRITE ${WORK}/macro_cycle/data/gui/hud.xml
     "<gui>\n  <xdefine name=\"big\" value=\"0.03 @big\"/>\n  <movie name=\"hud\">\n"
     "    <text name=\"score\" font=\"demo_sans\" font_size=\"@big\" size=\"0.3 0.03\" text=\"0\"/>\n"
     "  </movie>\n</gui>\n")
check(NAME macro_cycle CODE 0
      EXPECT "\\[GUI\\] Cannot read the movie file \"[^\n]*hud\\.xml\": [^\n]*hud\\.xml \\(4\\): The macro @big uses itself \\(its text holds @big again, directly or through the macros in it\\): a cycle, whose expansion never ends\n"
      COMMAND ${ENGINE} -u -d ${WORK}/macro_cycle)
# A unit whose scene-model file declares no object to place it keeps the
# place it is spawned at; a sound source that the model file has but the
# scene-model file does not declare is said as that.
game_copy(spawn_place)
edit(${WORK}/spawn_place/data/main.tsf "    World.spawn_unit(\"barrel\", Math.Vector3(0, 0, 100), Math.RotationYPR(0, 0, 0));"
     "    out.print(\"at \", World.spawn_unit(\"barrel\", Math.Vector3(10, 20, 100), Math.RotationYPR(0, 0, 0)).position(), \"\\n\");")
edit(${WORK}/spawn_place/data/units/u_game.xml "  </unit>" "    <sounds><default_soundsource source=\"root\"/></sounds>\n  </unit>")
check(NAME spawn_place CODE 0
      EXPECT "^at \\[x:10\\.0000 y:20\\.0000 z:100\\.0000\\]\nplay [1-9][0-9]*\nsaved true\nspace false\n"
             "\\[UnitFactory\\] data.units.u_game\\.xml\\(4\\): source=\"root\" names an object of the model file that [^\n]*barrel.barrel\\.xml declares no <object> for \\(add <object name=\"root\"/> there\\); its sounds do not play\n"
      MAX_LINES 5 COMMAND ${ENGINE} -u -d ${WORK}/spawn_place)
# Numbers outside what their fields can mean, in a copy of the demo: a
# camera's distance and a shake's attack below 0 are refused at their lines;
# a network message's argument outside its declared range (sent clamped), a
# text too long for the wire (not sent) and a timed callback's interval
# below 0 at the script's. An effect named in two files
# says both places, and a particle's missing image names its effect file.
file(COPY ${DEMO}/ DESTINATION ${WORK}/data_numbers)
set(game ${WORK}/data_numbers/data)
file(COPY_FILE ${DATA}/numbers/main.tsf ${game}/main.tsf)
edit(${game}/settings/cameras.xml "camera_distance=\"1266\"" "camera_distance=\"-1266\"")
edit(${game}/settings/camera_shakes.xml "attack=\"1\"" "attack=\"-1\"")
edit(${game}/effects/e_landing.xml "image=\"spark\"" "image=\"sparkk\"")
file(WRITE ${game}/effects/e_more.xml
     "<effects>\n  <effect name=\"landing\">\n"
     "    <simple_halo_group image=\"dust\" blend=\"normal\" type=\"normal_facing\" default_size=\"40\"/>\n"
     "  </effect>\n</effects>\n")
# Effect elements that lack what their kind needs: said, and the run goes on.
file(WRITE ${game}/effects/e_lacking.xml
     "<effects>\n  <effect name=\"hum_glow\">\n"
     "    <simple_halo_group blend=\"normal\" type=\"normal_facing\" default_size=\"40\"/>\n"
     "    <sound3d soundbank=\"engine\"/>\n  </effect>\n</effects>\n")
check(NAME data_numbers CODE 0
      EXPECT "\\[Effects\\] data.effects.e_lacking\\.xml\\(3\\): <simple_halo_group> has no image; it shows nothing\n"
             "\\[Effects\\] data.effects.e_lacking\\.xml\\(4\\): <sound3d> has no cue; it plays nothing\n"
             "\\[ImageParser\\] No image file \"sparkk\" \\(\\.dds or \\.tga\\) for data.effects.e_landing\\.xml\\(10\\): image=\"sparkk\": it draws as a checker board\n"
             "\\[Effects\\] data.effects.e_more\\.xml\\(2\\): name=\"landing\" names a second effect of the effect files \\(the first at data.effects.e_landing\\.xml\\(6\\)\\); this later one takes the name\n"
             "\\[Camera\\] [^\n]*cameras\\.xml\\(9\\): camera_distance=\"-1266\" is below 0; it is ignored\n"
             "\\[XML\\] [^\n]*camera_shakes\\.xml\\(6\\): attack=\"-1\" is below 0; it is ignored\n"
             "\\[RPC\\] data.main\\.tsf\\(9\\): greet: argument 2 is 11, outside 0 to 10, the parameter's range; it is sent as 10\n"
             "\\[RPC\\] data.main\\.tsf\\(10\\): greet: argument 1 is a text of 1000 bytes, longer than the 255 a text travels with; the message is not sent\n"
             "\\[Timer\\] data.main\\.tsf\\(11\\): add: the interval -1 is not a time of 0 seconds or more; no callback is added\n"
      MAX_LINES 9 COMMAND ${ENGINE} -u -d ${WORK}/data_numbers)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} message checks failed")
endif()
