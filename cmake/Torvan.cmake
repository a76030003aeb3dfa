# Shared build settings and the helpers every folder uses.

# ccache, when installed, unless the user chose a launcher (an empty one turns
# it off). So that build folders and checkouts share hits, paths under the
# checkout are hashed relative to it and the build folder is left out of the
# hash; debug info then names the build folder relative to the checkout, so
# a debugger finds the sources from the checkout's root. The sloppiness lets
# the test binaries' precompiled header be cached; a header newer than a
# compile's start still keeps its result out of the cache, since with
# checkouts sharing one cache a header edited while a compile read it would
# leave an object of the old header under the new one's name. Depend mode
# hashes the compiler's own dependency list instead of running the
# preprocessor first, which halves what a cold cache (a clean CI machine)
# costs.
find_program(TORVAN_CCACHE ccache)
mark_as_advanced(TORVAN_CCACHE)
# The compilers and the linker allocate through glibc's malloc, which is asked
# to back its heap with transparent huge pages (where the kernel grants them
# on request: "madvise" or "always"), grown in large steps and kept until exit
# rather than mapped and unmapped piece by piece: a sanitized compile then
# takes about a third less CPU, mostly page faults it no longer makes.
# Outputs are the same.
set(torvan_tool_env GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:glibc.malloc.mmap_threshold=268435456:glibc.malloc.trim_threshold=268435456)
set(torvan_ccache_used FALSE)
foreach(lang C CXX)
  if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${torvan_tool_env})
    if(TORVAN_CCACHE)
      list(APPEND CMAKE_${lang}_COMPILER_LAUNCHER
          CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
          CCACHE_SLOPPINESS=pch_defines,time_macros
          ${TORVAN_CCACHE})
      set(torvan_ccache_used TRUE)
    endif()
  endif()
  if(NOT DEFINED CMAKE_${lang}_LINKER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_LINKER_LAUNCHER})
    set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env ${torvan_tool_env})
  endif()
endforeach()

# lld, when installed and no linker was chosen: it links the test and fuzz
# programs, which hold most of the engine and the sanitizers' runtimes, in a
# third of the default linker's time.
find_program(TORVAN_LLD ld.lld)
mark_as_advanced(TORVAN_LLD)
if(TORVAN_LLD AND NOT "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-fuse-ld=")
  add_link_options(-fuse-ld=lld)
endif()

add_library(torvan_options INTERFACE)
target_compile_options(torvan_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  $<$<BOOL:${TORVAN_WERROR}>:-Werror>)
if(torvan_ccache_used)
  target_compile_options(torvan_options INTERFACE -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
  # clang stamps a precompiled header with its build time unless told not
  # to, and ccache then cannot reuse the compiles that read it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(torvan_options INTERFACE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endif()
target_include_directories(torvan_options INTERFACE ${PROJECT_SOURCE_DIR}/source)
# g++ 12 reports -Wrestrict falsely on std::string concatenation in optimised
# builds (fixed in g++ 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(torvan_options INTERFACE -Wno-restrict)
endif()
# The same compiler, once it inlines a string literal joined to a temporary
# std::string, reports libstdc++'s own copy as overflowing or overreading its
# buffer. Tests build their names and texts that way throughout, so these
# warnings are off for them (torvan_test_suite and the test main) and stay on
# for the engine.
set(TORVAN_TEST_COMPILE_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(TORVAN_TEST_COMPILE_OPTIONS -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()
# In an optimised build the tests check the optimised libraries; their own
# code gains nothing from -O3, and at -O1 a batch of test files compiles in
# about 60% of the time.
list(APPEND TORVAN_TEST_COMPILE_OPTIONS $<$<CONFIG:Release>:-O1>)

if(TORVAN_SANITIZE)
  set(TORVAN_SYSTEM_HEAP ON CACHE BOOL "" FORCE)
  set(torvan_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # Returns are not watched at run time (ASAN_OPTIONS leaves
  # detect_stack_use_after_return off), so their checks are not compiled in:
  # about a tenth of each sanitized compile.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND torvan_san_flags -fsanitize-address-use-after-return=never)
  endif()
  target_compile_options(torvan_options INTERFACE ${torvan_san_flags})
  # Sanitized executables are linked position dependent with compressed debug
  # sections: the sanitizers' check records otherwise need one dynamic
  # relocation each, and together that is about 40% of every test binary.
  target_link_options(torvan_options INTERFACE ${torvan_san_flags} -no-pie -Wl,--compress-debug-sections=zlib)
  # Every sanitized program takes the project's sanitizer settings, but for
  # those that bring their own (TORVAN_OWN_SANITIZER_OPTIONS: the libFuzzer
  # targets).
  target_sources(torvan_options INTERFACE
    "$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TORVAN_OWN_SANITIZER_OPTIONS>>>>:${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cpp>")
endif()
if(TORVAN_FUZZ)
  # Coverage feedback from the libraries, not just from the fuzz entry points.
  target_compile_options(torvan_options INTERFACE -fsanitize=fuzzer-no-link)
  # The machine stops runs of fuzzed code after a number of instructions.
  target_compile_definitions(torvan_options INTERFACE TORVAN_INSTRUCTION_BUDGET=1)
endif()
if(TORVAN_SYSTEM_HEAP)
  target_compile_definitions(torvan_options INTERFACE TORVAN_SYSTEM_HEAP=1)
endif()

# torvan_sources(<out> <dir> <pattern>): the files matching the pattern under
# dir and those of its sub-folders that are not a library of their own (a
# folder of source/ with its own CMakeLists.txt is one).
function(torvan_sources out dir pattern)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/${pattern})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "^(source|tests|bench|fuzz)/?" "" folder "${folder}")
  set(kept)
  foreach(path ${found})
    file(RELATIVE_PATH rel ${dir} ${path})
    get_filename_component(sub ${rel} DIRECTORY)
    set(own FALSE)
    while(sub)
      if(EXISTS ${PROJECT_SOURCE_DIR}/source/${folder}/${sub}/CMakeLists.txt)
        set(own TRUE)
        break()
      endif()
      get_filename_component(sub ${sub} DIRECTORY)
    endwhile()
    if(NOT own)
      list(APPEND kept ${path})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# torvan_library(<name> RANK <rank> [DEPS <libs>...] [TEST_DEPS <libs>...]
#                [PLATFORM <roles>...])
# One static library per folder of source/, made of every .cpp in the folder
# and in its sub-folders that are not libraries of their own. DEPS are the
# Torvan libraries whose headers the folder includes (checked by the
# include_layers test) and anything else it links; each Torvan library in
# DEPS must have a lower RANK (the table is at the top of
# source/CMakeLists.txt). The folder's tests (tests/<folder>/) are one
# GoogleTest binary that links the library and TEST_DEPS, which may rank
# higher, and the platform's system role and the roles PLATFORM names; its
# main installs them (a role's own library installs its role too).
function(torvan_library name)
  cmake_parse_arguments(ARG "" "RANK" "DEPS;TEST_DEPS;PLATFORM" ${ARGN})
  if(NOT ARG_RANK MATCHES "^[0-9]+$")
    message(FATAL_ERROR "torvan_library(${name}) needs a RANK (see source/CMakeLists.txt)")
  endif()
  torvan_sources(sources ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC torvan_options ${ARG_DEPS})
  torvan_unity_build(${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/source ${CMAKE_CURRENT_SOURCE_DIR})
  set(roles ${ARG_PLATFORM})
  if(folder MATCHES "^platform/([a-z_]+)$")
    set(role ${CMAKE_MATCH_1})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/install_${role}.h)
      list(APPEND roles ${role})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY TORVAN_LIBRARIES "${name}=${folder}")
  set_property(GLOBAL PROPERTY TORVAN_RANK_${name} ${ARG_RANK})
  set_property(GLOBAL PROPERTY TORVAN_DEPS_${name} ${ARG_DEPS})
  set_property(GLOBAL PROPERTY TORVAN_TEST_DEPS_${name} ${ARG_TEST_DEPS})
  set_property(GLOBAL PROPERTY TORVAN_PLATFORM_${name} ${roles})
endfunction()

# torvan_platform_roles(<program> [<roles>...]): links the platform's system
# role and the named roles (folders of source/platform/ with an
# install_<role>.h) into a program, and gives it
# kvr::platform::install_linked_roles(), which installs them in that order;
# the program's main calls it first thing. The test, fuzz and benchmark
# programs get their roles so. Programs that name the same roles share one
# compiled installer, an object library per list of roles.
function(torvan_platform_roles target)
  set(roles system ${ARGN})
  list(REMOVE_DUPLICATES roles)
  string(REPLACE ";" "_" key "${roles}")
  set(installer torvan_platform_roles_${key})
  if(NOT TARGET ${installer})
    set(includes "")
    set(calls "")
    foreach(role ${roles})
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/source/platform/${role}/install_${role}.h)
        message(FATAL_ERROR "${target}: ${role} is no platform role (source/platform/<role>/install_<role>.h)")
      endif()
      string(APPEND includes "#include \"platform/${role}/install_${role}.h\"\n")
      string(APPEND calls "    install_${role}();\n")
    endforeach()
    set(text "// Made by torvan_platform_roles(): installs the platform roles ${roles}.\n${includes}\n")
    string(APPEND text "namespace kvr::platform {\n\nvoid install_linked_roles() {\n${calls}}\n\n")
    string(APPEND text "}  // namespace kvr::platform\n")
    set(file ${PROJECT_BINARY_DIR}/platform_roles/${key}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
    add_library(${installer} OBJECT ${file})
    list(TRANSFORM roles PREPEND torvan_platform_)
    target_link_libraries(${installer} PUBLIC ${roles})
  endif()
  target_link_libraries(${target} PRIVATE ${installer})
endfunction()

# torvan_test_suite(<folder> <library> [<libs>...] [PLATFORM <roles>...]):
# every *_test.cpp under tests/<folder>/ (but in sub-folders that mirror
# libraries of their own) becomes one GoogleTest binary, run by ctest as one
# test. Its main (tests/support/test_main.cpp) installs the platform's
# system role and the PLATFORM roles.
function(torvan_test_suite folder library)
  cmake_parse_arguments(ARG "" "" "PLATFORM" ${ARGN})
  torvan_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/${folder} *_test.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" stem ${folder})
  set(target torvan_${stem}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${library} ${ARG_UNPARSED_ARGUMENTS} torvan_test_main GTest::gtest
                        GTest::gmock)
  torvan_platform_roles(${target} ${ARG_PLATFORM})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE ${TORVAN_TEST_COMPILE_OPTIONS})
  # Only the files that name TORVAN_TEST_DATA get it (a file that starts to
  # needs a re-configure): its absolute path would keep the others' compiles,
  # and the shared precompiled header, from being shared between checkouts.
  foreach(source ${sources})
    file(STRINGS ${source} uses REGEX TORVAN_TEST_DATA LIMIT_COUNT 1)
    if(uses)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
                   TORVAN_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
    endif()
  endforeach()
  torvan_test_pch(${target} ${sources})
  torvan_unity_build(${target})
  add_test(NAME ${stem} COMMAND ${target} --gtest_brief=1)
endfunction()

# torvan_unity_build(<target>): with TORVAN_UNITY_BUILD, the target's files
# are compiled in batches of up to TORVAN_UNITY_BATCH_SIZE, each batch one
# compile that includes its files in turn, so the headers they share are
# read, and the inline functions and templates they share are compiled,
# once a batch. The batches are written here rather than by CMake's
# UNITY_BUILD, which includes each file by its absolute path: ours name
# them relative to the batch, so that the batches of two checkouts are the
# same text and ccache serves one checkout's compiles to the other. As
# with CMake's, a file with definitions or options of its own, or
# SKIP_UNITY_BUILD_INCLUSION, is compiled alone. The batches are made once
# the folder's CMakeLists.txt has run, so properties set after the target
# count.
function(torvan_unity_build target)
  if(TORVAN_UNITY_BUILD)
    # A deferred call reads its arguments when it runs: pass the name itself.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL torvan_write_unity_batches [[${target}]])")
  endif()
endfunction()

function(torvan_write_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.unity)
  set(batches)
  set(batch)
  set(text "")
  list(LENGTH sources count)
  foreach(source ${sources} "")
    if(source)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
      get_source_file_property(options ${source} COMPILE_OPTIONS)
      if(NOT path MATCHES "\\.cpp$" OR skip OR definitions OR options)
        continue()
      endif()
      list(APPEND batch ${path})
      file(RELATIVE_PATH included ${folder} ${path})
      string(APPEND text "#include \"${included}\"\n")
      list(LENGTH batch size)
    endif()
    if(batch AND (NOT source OR size EQUAL TORVAN_UNITY_BATCH_SIZE))
      list(LENGTH batches index)
      set(file ${folder}/unity_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Made by torvan_unity_build().\n${text}" @ONLY)
      set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
      list(APPEND batches ${file})
      set(batch)
      set(text "")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${batches})
endfunction()

# Every test file includes GoogleTest, which alone costs about 1.7 s a file in
# the sanitizer build, and most of a test file's compile is the engine's
# headers it includes, not its own code. So each test binary precompiles
# GoogleTest with the project headers that at least a third of its files
# (and two or more) include, when it has four files or more; each is then
# read once a binary rather than once a file. A binary whose files share no such header reuses the test
# main's header of GoogleTest alone, which needs nothing else built first.
# Test files still include what they use. GoogleTest already brings the
# standard headers that all tests use; adding the ones some tests use
# (<filesystem>, <random>, ...) made the header bigger and the build slower.
set(TORVAN_TEST_PCH <gtest/gtest.h>)
function(torvan_test_pch target)
  set(sources ${ARGN})
  list(LENGTH sources count)
  set(headers)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^#include \"[^\"]+\"")
    set(included)
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      list(APPEND included ${header})
    endforeach()
    list(REMOVE_DUPLICATES included)
    foreach(header ${included})
      string(MAKE_C_IDENTIFIER "${header}" key)
      if(NOT DEFINED files_${key})
        set(files_${key} 0)
        list(APPEND headers ${header})
      endif()
      math(EXPR files_${key} "${files_${key}} + 1")
    endforeach()
  endforeach()
  math(EXPR least "(${count} + 2) / 3")
  if(least LESS 2)
    set(least 2)
  endif()
  set(shared)
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER "${header}" key)
    if(files_${key} GREATER_EQUAL least AND (EXISTS ${PROJECT_SOURCE_DIR}/source/${header} OR
                                            EXISTS ${PROJECT_SOURCE_DIR}/tests/${header}))
      list(APPEND shared "\"${header}\"")
    endif()
  endforeach()
  # Below four files a header of its own costs more than it saves.
  if(shared AND count GREATER_EQUAL 4)
    target_precompile_headers(${target} PRIVATE ${TORVAN_TEST_PCH} ${shared})
  else()
    target_precompile_headers(${target} REUSE_FROM torvan_test_main)
  endif()
endfunction()

# torvan_link_items(<target> <out> [<libraries>...]): what the target links,
# directly (its LINK_LIBRARIES and LINK_OPTIONS) or through the
# INTERFACE_LINK_LIBRARIES and INTERFACE_LINK_OPTIONS of the targets it
# links, each as "<item>|<target whose property named it>". The targets are
# followed as far as they are visible here, but not into the libraries
# given, which are checked on their own (so a breach is named once, where it
# comes in). Generator expressions are unwrapped: a conditional item counts.
function(torvan_link_items target out)
  set(stop ${ARGN})
  set(items)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(properties INTERFACE_LINK_LIBRARIES INTERFACE_LINK_OPTIONS)
    if(current STREQUAL target)
      list(APPEND properties LINK_LIBRARIES LINK_OPTIONS)
    endif()
    foreach(property ${properties})
      get_target_property(values ${current} ${property})
      if(NOT values)
        continue()
      endif()
      foreach(value ${values})
        # $<LINK_ONLY:x>, $<$<BOOL:...>:x> and the like: keep x.
        set(previous "")
        while(NOT value STREQUAL previous)
          set(previous "${value}")
          string(REGEX REPLACE "^\\$<(\\$<[^>]*>|[A-Za-z_]+):(.*)>$" "\\2" value "${value}")
        endwhile()
        if(value STREQUAL "" OR value MATCHES "^\\$<")
          continue()
        endif()
        list(APPEND items "${value}|${current}")
        if(TARGET ${value} AND NOT value IN_LIST stop)
          get_target_property(aliased ${value} ALIASED_TARGET)
          if(aliased)
            list(APPEND pending ${aliased})
          else()
            list(APPEND pending ${value})
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES items)
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# torvan_layer_tests(): the include_layers test, which checks every file of
# source/ against its library's DEPS, and the DEPS against the ranks
# (cmake/include_layers.cmake), and the link_layers test, which checks that
# only platform/ links the platform's libraries (cmake/link_layers.cmake).
# Both read one table of the libraries. Call it once all libraries exist.
function(torvan_layer_tests)
  get_property(entries GLOBAL PROPERTY TORVAN_LIBRARIES)
  set(engine)
  foreach(entry ${entries})
    if(NOT entry MATCHES "=platform(/|$)")
      string(REGEX REPLACE "=.*" "" name "${entry}")
      list(APPEND engine ${name})
    endif()
  endforeach()
  set(names)
  set(text "")
  foreach(entry ${entries})
    string(REGEX REPLACE "=.*" "" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" folder "${entry}")
    get_property(deps GLOBAL PROPERTY TORVAN_DEPS_${name})
    get_property(rank GLOBAL PROPERTY TORVAN_RANK_${name})
    torvan_link_items(${name} links ${engine})
    list(APPEND names ${name})
    string(APPEND text "set(folder_${name} \"${folder}\")\nset(deps_${name} \"${deps}\")\n"
                       "set(rank_${name} \"${rank}\")\nset(links_${name} [==[${links}]==])\n")
  endforeach()
  string(APPEND text "set(libraries \"${names}\")\n")
  set(layers ${CMAKE_BINARY_DIR}/include_layers_input.cmake)
  file(CONFIGURE OUTPUT ${layers} CONTENT "${text}" @ONLY)
  add_test(NAME include_layers COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers}
           -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/source -P ${PROJECT_SOURCE_DIR}/cmake/include_layers.cmake)
  add_test(NAME link_layers COMMAND ${CMAKE_COMMAND} -DLAYERS=${layers}
           -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/source -P ${PROJECT_SOURCE_DIR}/cmake/link_layers.cmake)
endfunction()

# torvan_embed_file(<library> <file> <symbol>): compiles the bytes of file
# (relative to the calling folder) into the library as
# `const unsigned char kvr::embedded::<symbol>[]` with its size in
# `const std::size_t kvr::embedded::<symbol>_size`; the code that uses them
# declares them. Images the program carries (its icon) come in this way.
function(torvan_embed_file library file symbol)
  set(input ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${file}")
  target_sources(${library} PRIVATE ${output})
endfunction()
