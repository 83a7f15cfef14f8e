# Subsystem modules, deliverable objects, program, tests, fuzz targets and bench.
#
# Every subsystem folder is compiled into object libraries by file globs, so a
# new source file needs no CMake edit. The globs split off what the *_core
# deliverables leave out (stream back-ends, default user I/O module, default
# exits) and the command-line front.

set(ZARK_INCLUDE ${CMAKE_SOURCE_DIR}/include)

# zark_module(<target> <folder> INCLUDE <globs...> [EXCLUDE <globs...>])
function(zark_module name dir)
  cmake_parse_arguments(M "" "" "INCLUDE;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(g IN LISTS M_INCLUDE)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${g})
    list(APPEND srcs ${found})
  endforeach()
  foreach(g IN LISTS M_EXCLUDE)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${g})
    if(found)
      list(REMOVE_ITEM srcs ${found})
    endif()
  endforeach()
  if(srcs)
    list(REMOVE_DUPLICATES srcs)
    add_library(${name} OBJECT ${srcs})
    target_include_directories(${name} PUBLIC ${ZARK_INCLUDE} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ZLIB::ZLIB)
  endif()
endfunction()

set(_src "*.cpp" "*.c")
zark_module(zark_compress  compress  INCLUDE ${_src} EXCLUDE "[Ff][Ss][Ww]*" "[Gg][Zz][Pp]*")
zark_module(zark_backends  compress  INCLUDE "[Ff][Ss][Ww]*.cpp" "[Gg][Zz][Pp]*.cpp")
zark_module(zark_fileio    fileio    INCLUDE ${_src} EXCLUDE "usrmod*")
zark_module(zark_usr       fileio    INCLUDE "usrmod*.cpp" "usrmod*.c")
zark_module(zark_crypto    crypto    INCLUDE ${_src})
zark_module(zark_container container INCLUDE ${_src} EXCLUDE "exitd20*" "exitk20*")
zark_module(zark_exit20    container INCLUDE "exitd20*.c*" "exitk20*.c*")
zark_module(zark_utility   utility   INCLUDE ${_src} EXCLUDE "zarkhp*" "exitd10*" "exitk10*")
zark_module(zark_exit10    utility   INCLUDE "exitd10*.c*" "exitk10*.c*")
zark_module(zark_front     utility   INCLUDE "zarkhp*.cpp" "zarkhp*.c" EXCLUDE "zarkhp.cpp")
zark_module(zark_main      utility   INCLUDE "zarkhp.cpp")

# An empty object so that every deliverable can be linked before its
# subsystems exist.
file(WRITE ${CMAKE_BINARY_DIR}/zark_anchor.c "typedef int zark_anchor_unused;\n")
add_library(zark_anchor OBJECT ${CMAKE_BINARY_DIR}/zark_anchor.c)

set(ZARK_LIB_CORE   zark_compress zark_fileio zark_crypto zark_container)
set(ZARK_LIB_FULL   ${ZARK_LIB_CORE} zark_backends zark_usr zark_exit20)
set(ZARK_UP_CORE    ${ZARK_LIB_CORE} zark_utility)
set(ZARK_UP_FULL    ${ZARK_LIB_FULL} zark_utility zark_exit10)

function(zark_existing out)
  set(r)
  foreach(m IN LISTS ARGN)
    if(TARGET ${m})
      list(APPEND r ${m})
    endif()
  endforeach()
  set(${out} ${r} PARENT_SCOPE)
endfunction()

# zark_relocatable(<name> <modules...>): build/<name>.o by a relocatable link.
function(zark_relocatable name)
  zark_existing(mods ${ARGN})
  set(objs $<TARGET_OBJECTS:zark_anchor>)
  foreach(m IN LISTS mods)
    list(APPEND objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_LINKER} -r -o ${out} ${objs}
    DEPENDS ${objs}
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Linking relocatable ${name}.o")
  add_custom_target(${name} ALL DEPENDS ${out})
  add_dependencies(${name} zark_anchor ${mods})
endfunction()

zark_relocatable(zarklib_full ${ZARK_LIB_FULL})
zark_relocatable(zarklib_core ${ZARK_LIB_CORE})
zark_relocatable(zarkup_full  ${ZARK_UP_FULL})
zark_relocatable(zarkup_core  ${ZARK_UP_CORE})
zark_relocatable(usr_default  zark_usr)
zark_relocatable(exit_default zark_exit20 zark_exit10)

# Static archives of the same sets, for tests, fuzz targets and the bench.
function(zark_archive name)
  zark_existing(mods ${ARGN})
  set(objs $<TARGET_OBJECTS:zark_anchor>)
  foreach(m IN LISTS mods)
    list(APPEND objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  add_library(${name} STATIC ${objs})
  target_include_directories(${name} PUBLIC ${ZARK_INCLUDE} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ZLIB::ZLIB ${CMAKE_DL_LIBS})
endfunction()

zark_archive(zark_all ${ZARK_UP_FULL})
zark_archive(zark_core_all ${ZARK_UP_CORE})

# The program: the front's main, the one-argument commands and the
# utility with every layer, at bin/zark of the build tree.
if(TARGET zark_main)
  zark_existing(mods zark_front ${ZARK_UP_FULL})
  set(objs)
  foreach(m IN LISTS mods)
    list(APPEND objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  add_executable(zark $<TARGET_OBJECTS:zark_main> ${objs})
  target_link_libraries(zark PRIVATE ZLIB::ZLIB ${CMAKE_DL_LIBS})
  set_target_properties(zark PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

# Installation data (lib/zark_msg.dat, lib/zark_def.dat) and the install
# rules; the build tree is laid out as an installation.
include(${CMAKE_SOURCE_DIR}/cmake/ZarkData.cmake)

# Unit tests: every tests/<subsystem>/test_*.cpp is one GoogleTest program.
if(ZARK_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  # Shared libraries the tests load at run time (a key-management exit):
  # tests/<subsystem>/shlib_<name>.c becomes tests/shlib/<name>.so.
  file(GLOB shlib_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/shlib_*.c)
  set(test_shlibs)
  foreach(src IN LISTS shlib_srcs)
    get_filename_component(n ${src} NAME_WE)
    string(REGEX REPLACE "^shlib_" "" lib ${n})
    add_library(${n} SHARED ${src})
    target_include_directories(${n} PRIVATE ${ZARK_INCLUDE})
    set_target_properties(${n} PROPERTIES PREFIX "" OUTPUT_NAME ${lib}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/shlib)
    list(APPEND test_shlibs ${n})
  endforeach()

  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/test_*.cpp)
  foreach(src IN LISTS test_srcs)
    get_filename_component(n ${src} NAME_WE)
    get_filename_component(d ${src} DIRECTORY)
    get_filename_component(sub ${d} NAME)
    set(t ${sub}_${n})
    add_executable(${t} ${src})
    # The one-argument commands of the front (not its main) are tested too.
    target_link_libraries(${t} PRIVATE zark_front zark_all GTest::gtest GTest::gtest_main)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_dependencies(${t} zark_data zark ${test_shlibs})
    add_test(NAME ${sub}/${n} COMMAND ${t})
    set_tests_properties(${sub}/${n} PROPERTIES ENVIRONMENT
      "ZARK_TEST_TMP=${CMAKE_BINARY_DIR}/tests/tmp;ZARK_TEST_INSTALL=${CMAKE_BINARY_DIR};ZARK_TEST_SHLIB=${CMAKE_BINARY_DIR}/tests/shlib;ZARK_TEST_CMAKE=${CMAKE_COMMAND}")
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/tmp)

  # C programs that link the deliverable object the way a user program does:
  # tests/link/up_*.c the utility (zarkup_full.o), tests/link/core_*.c the
  # core utility by the README's recipe (zarkup_core.o, usr_default.o,
  # exit_default.o and the stream back-ends compiled from compress/fsw.cpp
  # and compress/gzp.cpp), tests/link/exits_*.c the same with exits of the
  # program's own in place of exit_default.o, the others the library
  # (zarklib_full.o).
  file(GLOB link_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/link/*.c)
  foreach(src IN LISTS link_srcs)
    get_filename_component(n ${src} NAME_WE)
    set(t link_${n})
    set(deliverable zarklib_full)
    set(objects ${CMAKE_BINARY_DIR}/zarklib_full.o)
    if(n MATCHES "^up_")
      set(deliverable zarkup_full)
      set(objects ${CMAKE_BINARY_DIR}/zarkup_full.o)
    elseif(n MATCHES "^core_")
      set(deliverable zarkup_core usr_default exit_default)
      set(objects ${CMAKE_BINARY_DIR}/zarkup_core.o ${CMAKE_BINARY_DIR}/usr_default.o
        ${CMAKE_BINARY_DIR}/exit_default.o)
    elseif(n MATCHES "^exits_")
      set(deliverable zarkup_core usr_default)
      set(objects ${CMAKE_BINARY_DIR}/zarkup_core.o ${CMAKE_BINARY_DIR}/usr_default.o)
    endif()
    add_executable(${t} ${src})
    if(n MATCHES "^(core|exits)_")
      target_sources(${t} PRIVATE $<TARGET_OBJECTS:zark_backends>)
    endif()
    target_include_directories(${t} PRIVATE ${ZARK_INCLUDE} ${CMAKE_SOURCE_DIR}/tests/common)
    target_link_libraries(${t} PRIVATE ${objects} ZLIB::ZLIB stdc++ ${CMAKE_DL_LIBS})
    # clang links a C program with the C part of the sanitizer runtime only;
    # the deliverable's C++ code needs the rest.
    if(CMAKE_C_COMPILER_ID MATCHES "Clang" AND (ZARK_SANITIZE OR ZARK_FUZZ))
      target_link_options(${t} PRIVATE -fsanitize-link-c++-runtime)
    endif()
    add_dependencies(${t} ${deliverable} zark_data zark)
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME link/${n} COMMAND ${t})
    set_tests_properties(link/${n} PROPERTIES ENVIRONMENT
      "ZARK_TEST_TMP=${CMAKE_BINARY_DIR}/tests/tmp;ZARK_TEST_INSTALL=${CMAKE_BINARY_DIR}")
  endforeach()
endif()

# libFuzzer targets: fuzz/fuzz_<x>.cpp, with an optional seed maker
# fuzz/seed_<x>.cpp whose main writes seed files into the folder argv[1].
if(ZARK_FUZZ)
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(src IN LISTS fuzz_srcs)
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    # The command-line front's helpers are fuzzed too (not its main).
    target_link_libraries(${n} PRIVATE zark_front zark_all)
    target_link_options(${n} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
  file(GLOB seed_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/seed_*.cpp)
  foreach(src IN LISTS seed_srcs)
    get_filename_component(n ${src} NAME_WE)
    add_executable(${n} ${src})
    target_link_libraries(${n} PRIVATE zark_all)
    set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()

# The bench: every bench/*.cpp registers its sections with the driver. A fuzz
# build may build it too, so that clang++ sees its sources.
if(ZARK_BENCH)
  file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  if(bench_srcs)
    add_executable(zbench ${bench_srcs})
    target_link_libraries(zbench PRIVATE zark_all)
    target_include_directories(zbench PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  endif()
endif()
