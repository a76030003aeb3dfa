# Checks that the sources keep to their layers:
#   cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> -P include_layers.cmake
# LAYERS sets `libraries` (names), and for each name `folder_<name>` (relative
# to SOURCE_DIR), `deps_<name>` (what torvan_library was given as DEPS) and
# `rank_<name>`.
#
# Every library of DEPS ranks lower than the library that names it (other
# DEPS, such as Threads::Threads, are not ours to rank), so DEPS hold no
# cycle; a cycle is named besides. A library's files (its folder, less
# sub-folders that are libraries of their own) include only their own
# headers and those of their direct DEPS, and no file outside platform/
# includes an operating-system or platform-library header, and no file of a
# folder includes a header of a folder that it must never reach, whatever
# the DEPS say (folder_includes_refused). Each breach is printed as
# "file[:line]: ..."; any breach fails.

# Headers only platform/ may include (regular expressions on the name
# between the brackets).
set(platform_headers
  # POSIX and Linux
  "unistd\\.h" "fcntl\\.h" "sys/.*" "dirent\\.h" "aio\\.h" "time\\.h" "pthread\\.h"
  "sched\\.h" "semaphore\\.h" "poll\\.h" "dlfcn\\.h" "netdb\\.h" "netinet/.*" "arpa/.*"
  "termios\\.h" "execinfo\\.h" "linux/.*"
  # SDL 2
  "SDL2?/.*" "SDL[_a-z]*\\.h"
  # Bullet
  "bullet/.*" "bt[A-Za-z]*\\.h" "LinearMath/.*" "BulletCollision/.*" "BulletDynamics/.*"
  # FFmpeg
  "libav[a-z]*/.*" "libsw[a-z]*/.*"
  # ALSA, OpenAL
  "alsa/.*" "AL/.*"
  # OpenGL, EGL, libepoxy
  "GL/.*" "GLES.*" "EGL/.*" "KHR/.*" "epoxy/.*"
  # FreeType, fontconfig
  "ft2build\\.h" "freetype/.*" "fontconfig/.*"
  # libcurl
  "curl/.*")
# Exceptions, as "<folder>:<header expression>": the sound system calls
# OpenAL Soft directly.
set(platform_headers_allowed
  "sound:AL/.*")

# Folders whose files never include a header of another folder, as
# "<folder>:<refused folder>", both relative to SOURCE_DIR: the render
# layers draw what the game gives them and never name the game.
set(folder_includes_refused
  "render:game")

cmake_minimum_required(VERSION 3.25)

if(NOT LAYERS OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> -P include_layers.cmake")
endif()
include(${LAYERS})
get_filename_component(root ${SOURCE_DIR}/.. ABSOLUTE)

# Longest folders first, so that a file of a nested library finds that one.
set(by_length)
foreach(name ${libraries})
  string(LENGTH "${folder_${name}}" length)
  math(EXPR key "10000 - ${length}")
  list(APPEND by_length "${key}|${name}")
endforeach()
list(SORT by_length)
set(ordered)
foreach(entry ${by_length})
  string(REGEX REPLACE "^[0-9]+\\|" "" name "${entry}")
  list(APPEND ordered ${name})
endforeach()

# The library whose files include `path` (relative to SOURCE_DIR), or "".
function(library_of path out)
  foreach(name ${ordered})
    string(FIND "${path}" "${folder_${name}}/" at)
    if(at EQUAL 0)
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(breaches 0)

# The CMakeLists.txt of a library, as breaches name it.
function(list_file_of name out)
  file(RELATIVE_PATH shown ${root} ${SOURCE_DIR}/${folder_${name}}/CMakeLists.txt)
  set(${out} ${shown} PARENT_SCOPE)
endfunction()

# Ranks: each library of DEPS below the library.
foreach(name ${libraries})
  list_file_of(${name} shown)
  if(NOT rank_${name} MATCHES "^[0-9]+$")
    message("${shown}: ${name} has no rank")
    math(EXPR breaches "${breaches} + 1")
    continue()
  endif()
  set(edges_${name})
  foreach(dep ${deps_${name}})
    if(NOT dep IN_LIST libraries)
      continue()
    endif()
    list(APPEND edges_${name} ${dep})
    if(rank_${dep} MATCHES "^[0-9]+$" AND NOT rank_${dep} LESS rank_${name})
      message("${shown}: ${name} (rank ${rank_${name}}) depends on ${dep} (rank ${rank_${dep}}), "
              "which does not rank lower")
      math(EXPR breaches "${breaches} + 1")
    endif()
  endforeach()
endforeach()

# Cycles: drop the libraries that lead to no remaining one until only
# libraries on or before a cycle remain, follow DEPS from one of them until a
# library comes again, name that cycle (from its first library by name) and
# drop it; again until nothing remains.
set(remaining ${libraries})
macro(drop_acyclic)
  set(dropped TRUE)
  while(dropped)
    set(dropped FALSE)
    set(kept)
    foreach(name ${remaining})
      set(leads FALSE)
      foreach(dep ${edges_${name}})
        if(dep IN_LIST remaining)
          set(leads TRUE)
          break()
        endif()
      endforeach()
      if(leads)
        list(APPEND kept ${name})
      else()
        set(dropped TRUE)
      endif()
    endforeach()
    set(remaining ${kept})
  endwhile()
endmacro()
drop_acyclic()
while(remaining)
  list(GET remaining 0 at)
  set(path)
  while(NOT at IN_LIST path)
    list(APPEND path ${at})
    foreach(dep ${edges_${at}})
      if(dep IN_LIST remaining)
        set(at ${dep})
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path ${at} start)
  list(SUBLIST path ${start} -1 cycle)
  set(sorted ${cycle})
  list(SORT sorted)
  list(GET sorted 0 first)
  list(FIND cycle ${first} start)
  list(SUBLIST cycle ${start} -1 from_first)
  list(SUBLIST cycle 0 ${start} before_first)
  set(cycle ${from_first} ${before_first} ${first})
  string(REPLACE ";" " -> " named "${cycle}")
  list_file_of(${first} shown)
  message("${shown}: ${named} is a cycle of DEPS")
  math(EXPR breaches "${breaches} + 1")
  list(REMOVE_ITEM remaining ${cycle})
  drop_acyclic()
endwhile()

set(platform_regex "^(${platform_headers})$")
string(REPLACE ";" "|" platform_regex "${platform_regex}")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp
     ${SOURCE_DIR}/*.y)
foreach(file ${files})
  library_of("${file}" owner)
  get_filename_component(dir "${file}" DIRECTORY)
  string(REGEX MATCH "^[^/]+" top "${file}")
  file(RELATIVE_PATH shown ${root} ${SOURCE_DIR}/${file})

  file(READ ${SOURCE_DIR}/${file} content)
  set(content "\n${content}")
  string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*[<\"][^>\"\n]*[>\"]" includes "${content}")
  if(NOT includes)
    continue()
  endif()
  # Line numbers: count the newlines up to each include, in order, in the
  # text up to the last include.
  list(GET includes -1 last)
  string(FIND "${content}" "${last}" end REVERSE)
  string(SUBSTRING "${content}" 0 ${end} content)
  string(APPEND content "${last}")
  set(line 0)
  foreach(include ${includes})
    string(FIND "${content}" "${include}" at)
    string(SUBSTRING "${content}" 0 ${at} before)
    string(REGEX REPLACE "[^\n]+" "" before "${before}")
    string(LENGTH "${before}" newlines)
    math(EXPR line "${line} + ${newlines} + 1")
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${content}" ${at} -1 content)

    string(REGEX REPLACE "^[^<\"]*[<\"]([^>\"]*)[>\"]$" "\\1" header "${include}")
    string(REGEX MATCH "[<\"]" bracket "${include}")

    if(NOT top STREQUAL "platform" AND header MATCHES "${platform_regex}")
      set(allowed FALSE)
      foreach(exception ${platform_headers_allowed})
        string(REGEX REPLACE ":.*" "" exception_folder "${exception}")
        string(REGEX REPLACE "^[^:]*:" "" exception_header "${exception}")
        if(top STREQUAL exception_folder AND header MATCHES "^(${exception_header})$")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        message("${shown}:${line}: includes <${header}>, a platform header, outside platform/")
        math(EXPR breaches "${breaches} + 1")
      endif()
      continue()
    endif()

    # Torvan headers are named from SOURCE_DIR; a quoted name without a
    # folder is one beside the including file.
    set(refused FALSE)
    foreach(rule ${folder_includes_refused})
      string(REGEX REPLACE ":.*" "" rule_folder "${rule}")
      string(REGEX REPLACE "^[^:]*:" "" rule_refused "${rule}")
      string(FIND "${file}" "${rule_folder}/" in_folder)
      string(FIND "${header}" "${rule_refused}/" of_refused)
      if(in_folder EQUAL 0 AND of_refused EQUAL 0)
        message("${shown}:${line}: includes ${header}: ${rule_folder}/ never includes ${rule_refused}/")
        math(EXPR breaches "${breaches} + 1")
        set(refused TRUE)
      endif()
    endforeach()
    if(refused OR NOT owner)
      continue()
    endif()
    if(header MATCHES "/")
      set(target "${header}")
    elseif(bracket STREQUAL "\"" AND dir)
      set(target "${dir}/${header}")
    else()
      continue()
    endif()
    library_of("${target}" used)
    if(used AND NOT used STREQUAL owner AND NOT used IN_LIST deps_${owner})
      message("${shown}:${line}: includes ${header}, which is not in ${owner}'s DEPS")
      math(EXPR breaches "${breaches} + 1")
    endif()
  endforeach()
endforeach()

if(breaches)
  message(FATAL_ERROR "${breaches} breach(es) of the layering: include only your own folder's headers and "
                      "those of the libraries named in your torvan_library(DEPS ...), and name in DEPS only "
                      "libraries of a lower RANK (the rank table heads the source folder's CMakeLists.txt)")
endif()
