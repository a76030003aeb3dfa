# Checks that only the platform links the platform's libraries:
#   cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> -P link_layers.cmake
# LAYERS is the include check's table (include_layers.cmake), with for each
# library `links_<name>`: what it links, directly or through the
# INTERFACE_LINK_LIBRARIES and INTERFACE_LINK_OPTIONS of what it links (but
# the engine's other libraries, which have their own entries), as
# "<item>|<target whose property named it>" (torvan_link_items in
# Torvan.cmake). SOURCE_DIR only names the breaches' CMakeLists.txt.
#
# No library outside platform/ may link SDL2, OpenGL, EGL, libepoxy or ALSA,
# whether by target (SDL2::SDL2, OpenGL::EGL, PkgConfig::EPOXY, ALSA::ALSA),
# by name or -l flag (-lSDL2, GL, -lasound) or by file (libepoxy.so.0): the
# engine names interfaces and platform/ implements them over those
# libraries. Each breach is printed as "<CMakeLists.txt>: ..."; any fails.

cmake_minimum_required(VERSION 3.25)

if(NOT LAYERS OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DLAYERS=<file> -DSOURCE_DIR=<dir> -P link_layers.cmake")
endif()
include(${LAYERS})
get_filename_component(root ${SOURCE_DIR}/.. ABSOLUTE)

# Regular expressions on a linked item in upper case, a leading "-l" taken
# off first.
set(platform_links
  # SDL 2
  "SDL2.*" "PKGCONFIG::SDL2.*"
  # OpenGL, EGL, libepoxy
  "OPENGL::.*" "PKGCONFIG::(GL|GLX|EGL|GLES.*|OPENGL|EPOXY)" "GL|GLX|EGL|GLES.*|OPENGL|EPOXY"
  # ALSA
  "ALSA::.*" "PKGCONFIG::(ALSA|ASOUND)" "ASOUND"
  # Library files of any of them
  "(.*/)?LIB(SDL2.*|GL|GLX|EGL|GLES.*|OPENGL|EPOXY|ASOUND)\\.(SO|A)(\\.[0-9.]*)?")
string(REPLACE ";" "|" platform_regex "${platform_links}")
set(platform_regex "^(${platform_regex})$")

set(breaches 0)
foreach(name ${libraries})
  if(folder_${name} MATCHES "^platform(/|$)")
    continue()
  endif()
  file(RELATIVE_PATH shown ${root} ${SOURCE_DIR}/${folder_${name}}/CMakeLists.txt)
  foreach(entry ${links_${name}})
    string(REGEX REPLACE "\\|[^|]*$" "" item "${entry}")
    string(REGEX REPLACE "^.*\\|" "" via "${entry}")
    string(REGEX REPLACE "^-l" "" bare "${item}")
    string(TOUPPER "${bare}" bare)
    if(NOT bare MATCHES "${platform_regex}")
      continue()
    endif()
    set(through "")
    if(NOT via STREQUAL name)
      set(through " (through ${via})")
    endif()
    message("${shown}: ${name} links ${item}, a platform library, outside platform/${through}")
    math(EXPR breaches "${breaches} + 1")
  endforeach()
endforeach()

if(breaches)
  message(FATAL_ERROR "${breaches} breach(es) of the layering: only the libraries under platform/ link SDL2, "
                      "OpenGL, EGL, libepoxy or ALSA; the engine names an interface that a platform role "
                      "implements over them")
endif()
