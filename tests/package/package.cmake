# The library as its users get it: installs the build's Development component (library, headers,
# CMake package, pkg-config file) into a prefix of its own, then, outside the source and build
# trees' include paths, builds the programs of consumer/ through find_package(Tavik), and the
# typer through `pkg-config --cflags --libs tavik`, with headers of its own first on its include
# path that a library header naming its neighbours without tavik/ would take for them
# (consumer/own/). It runs the typers on a unit that types and on one that does not, the loop
# over units (server) on both, and the kept unit (editor) shown between large units typed after
# it, all with no standard library; and it compiles every installed header in one unit with the
# pkg-config flags alone. A header that includes a file the install lacks (one only the source
# or build tree has) fails there; compiling each header alone costs some 2 CPU-s a header, too
# much for every run. The pkg-config file is also written as distribution packaging has it, for
# absolute directories, by a scratch project of the file's own install code (INSTALL_PC).
# `make uninstall` (the build's tavik_uninstall.cmake) removes the files of the prefix it is
# given, not those of another prefix installed to since; after a staged install (DESTDIR, into a
# folder whose name holds "[", "]" and a space) the stage's files, not those of the prefix the
# manifest names, and never a file of the user's left in the package's folder; and the package's
# own folders given absolute, as packaging gives them, or relative.
#   cmake -DBUILD=<build> -DWORK=<scratch folder> -DSOURCE=<this folder> -DCXX=<compiler>
#         -DGENERATOR=<generator> -DPKG_CONFIG=<pkg-config> -DLIBDIR=<lib> -DINCLUDEDIR=<include>
#         -DVERSION=<version> -DINSTALL_PC=<cmake/install_pc.cmake>
#         -DUNINSTALL=<cmake/uninstall.cmake> [-DFLAGS=<compile and link flags of the consumers>]
#         -P package.cmake
foreach(var BUILD WORK SOURCE CXX GENERATOR LIBDIR INCLUDEDIR VERSION INSTALL_PC UNINSTALL)
  if(NOT ${var})
    message(FATAL_ERROR "package test: pass -D${var}=...")
  endif()
endforeach()
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "package test: pkg-config not found (cmake/setup.sh installs it)")
endif()
# A build configured with absolute directories would install outside the scratch folder.
if(IS_ABSOLUTE "${LIBDIR}" OR IS_ABSOLUTE "${INCLUDEDIR}")
  message(STATUS "package test skipped: the build installs into ${LIBDIR} and ${INCLUDEDIR}, "
                 "outside any prefix")
  return()
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

# Runs a command; stops the test with its output when it fails.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The build folder records each install's files by the place installed to; records of this
# test's places that a failed run left are dropped, and the test leaves none.
get_filename_component(cmake_dir ${UNINSTALL} DIRECTORY)
include(${cmake_dir}/install_record.cmake)
set(records ${BUILD}/install_records)
function(test_records var)
  tavik_install_records(all "${records}")
  set(ours "")
  foreach(record IN LISTS all)
    tavik_read_install_record(listed "${record}")
    string(FIND "${listed_destdir}${listed_prefix}" "${WORK}/" at)
    if(at EQUAL 0)
      list(APPEND ours "${record}")
    endif()
  endforeach()
  set(${var} "${ours}" PARENT_SCOPE)
endfunction()
test_records(stale)
if(stale)
  file(REMOVE ${stale})
endif()
# One component: the programs and the documentation are not needed. What it wrote, as the
# component's manifest lists it.
run("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component Development)
file(STRINGS ${BUILD}/install_manifest_Development.txt installed_files)
foreach(file ${LIBDIR}/libtavik.a ${LIBDIR}/cmake/Tavik/TavikConfig.cmake
             ${LIBDIR}/cmake/Tavik/TavikConfigVersion.cmake ${LIBDIR}/cmake/Tavik/TavikTargets.cmake
             ${LIBDIR}/pkgconfig/tavik.pc ${INCLUDEDIR}/tavik/parsing/parser.h
             ${INCLUDEDIR}/tavik/parsing/parser_tokens.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The version file as find_package reads it: the installed version and its major version alone
# are accepted, the next major version is not.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next_major "${major} + 1")
foreach(request "${VERSION}:TRUE" "${major}:TRUE" "${next_major}:FALSE")
  string(REPLACE ":" ";" request "${request}")
  list(GET request 0 PACKAGE_FIND_VERSION)
  list(GET request 1 expected)
  string(REPLACE "." ";" parts "${PACKAGE_FIND_VERSION}.0.0.0")
  list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
  list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
  list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)
  include(${prefix}/${LIBDIR}/cmake/Tavik/TavikConfigVersion.cmake)
  if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL expected)
    message(FATAL_ERROR "version ${PACKAGE_VERSION} for a request of ${PACKAGE_FIND_VERSION}: "
                        "compatible is ${PACKAGE_VERSION_COMPATIBLE}, not ${expected}")
  endif()
endforeach()

# The consumer's sources and inputs, copied out of the source tree.
file(COPY ${SOURCE}/consumer/ DESTINATION ${WORK}/src)
file(COPY ${SOURCE}/sample.qx ${SOURCE}/ill_typed.qx DESTINATION ${WORK}/src)

# Through CMake: only the prefix is known to the project.
run("configuring the CMake consumer" ${CMAKE_COMMAND} -G ${GENERATOR} -S ${WORK}/src
    -B ${WORK}/cmake -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${FLAGS}")
file(STRINGS ${WORK}/cmake/CMakeCache.txt found REGEX "^Tavik_DIR:")
if(NOT found STREQUAL "Tavik_DIR:PATH=${prefix}/${LIBDIR}/cmake/Tavik")
  message(FATAL_ERROR "the CMake consumer found another package: ${found}")
endif()
run("building the CMake consumer" ${CMAKE_COMMAND} --build ${WORK}/cmake)

# Through pkg-config: the file installed above, whose directories are relative to the prefix,
# and one written by the same install code for absolute directories (as packaging configures
# them: -DCMAKE_INSTALL_LIBDIR=/usr/lib64), which link to those of the install above. Installed
# to a prefix of its own, that one writes nothing there. Each file names its directories
# exactly.
set(absolute ${WORK}/absolute)
file(MAKE_DIRECTORY ${absolute}/lib64 ${absolute}/include)
file(CREATE_LINK ${prefix}/${LIBDIR}/libtavik.a ${absolute}/lib64/libtavik.a SYMBOLIC)
file(CREATE_LINK ${prefix}/${INCLUDEDIR}/tavik ${absolute}/include/tavik SYMBOLIC)
file(WRITE ${WORK}/pc/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(tavik_pc NONE)
include(GNUInstallDirs)
set(TAVIK_VERSION [[${VERSION}]])
include([[${INSTALL_PC}]])
")
run("configuring the pkg-config file for absolute directories" ${CMAKE_COMMAND} -G ${GENERATOR}
    -S ${WORK}/pc -B ${WORK}/pc/build -DCMAKE_INSTALL_LIBDIR=${absolute}/lib64
    -DCMAKE_INSTALL_INCLUDEDIR=${absolute}/include)
run("installing the pkg-config file for absolute directories"
    ${CMAKE_COMMAND} --install ${WORK}/pc/build --prefix ${WORK}/elsewhere)
if(EXISTS ${WORK}/elsewhere)
  message(FATAL_ERROR "the install for absolute directories wrote under its prefix")
endif()
foreach(case "${prefix}/${LIBDIR}/pkgconfig|${prefix}|\${prefix}/${LIBDIR}|\${prefix}/${INCLUDEDIR}"
             "${absolute}/lib64/pkgconfig|${WORK}/elsewhere|${absolute}/lib64|${absolute}/include")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 dir)
  list(GET case 1 pc_prefix)
  list(GET case 2 pc_libdir)
  list(GET case 3 pc_includedir)
  file(STRINGS ${dir}/tavik.pc lines REGEX "^(prefix|libdir|includedir)=")
  if(NOT lines STREQUAL "prefix=${pc_prefix};libdir=${pc_libdir};includedir=${pc_includedir}")
    message(FATAL_ERROR "${dir}/tavik.pc names\n${lines}\ninstead of\n"
                        "prefix=${pc_prefix};libdir=${pc_libdir};includedir=${pc_includedir}")
  endif()
endforeach()

# The flags of the tavik.pc in `dir`, in <var>_cflags and <var>_libs.
function(pkg_config_flags dir var)
  set(ENV{PKG_CONFIG_PATH} ${dir})
  execute_process(COMMAND ${PKG_CONFIG} --cflags tavik RESULT_VARIABLE status
                  OUTPUT_VARIABLE cflags ERROR_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${PKG_CONFIG} --libs tavik RESULT_VARIABLE libs_status
                  OUTPUT_VARIABLE libs ERROR_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT libs_status EQUAL 0)
    message(FATAL_ERROR "pkg-config tavik (${dir}) failed:\n${cflags}\n${libs}")
  endif()
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  set(${var}_cflags ${cflags} PARENT_SCOPE)
  set(${var}_libs ${libs} PARENT_SCOPE)
endfunction()
pkg_config_flags(${prefix}/${LIBDIR}/pkgconfig relative)
pkg_config_flags(${absolute}/lib64/pkgconfig absolute)
# The consumer is compiled once, with the second file's flags (the first one's compile every
# header below), and linked with each file's libraries: the second time without the debug
# information, which is most of a link's time. Its own headers (own/utils/format.h, ...) come
# first on its include path, as in its CMake project.
set(own -I${WORK}/src/own)
run("compiling the pkg-config consumer" ${CXX} -std=c++20 ${flags} ${own} ${absolute_cflags}
    -c ${WORK}/src/typer.cpp -o ${WORK}/typer.o)
run("linking the pkg-config consumer" ${CXX} ${flags} ${WORK}/typer.o -o ${WORK}/typer_pc
    ${relative_libs})
run("linking the pkg-config consumer, absolute directories" ${CXX} ${flags} -Wl,--strip-debug
    ${WORK}/typer.o -o ${WORK}/typer_pc_absolute ${absolute_libs})

# Every installed header, named as users name it, with the package's flags alone and the
# consumer's own headers first: a header that names another one without tavik/ finds the
# consumer's, or nothing. The package's include path is include/ alone, so that the folders
# under include/tavik/ do not shadow a user's own.
file(GLOB_RECURSE headers RELATIVE ${prefix}/${INCLUDEDIR} ${prefix}/${INCLUDEDIR}/tavik/*.h)
list(LENGTH headers count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} headers installed")
endif()
set(unit "#if __has_include(<typing/types/types.h>)
#error \"the package's include path reaches into include/tavik/\"
#endif
")
foreach(header ${headers})
  string(APPEND unit "#include <${header}>\n")
endforeach()
file(WRITE ${WORK}/all_headers.cpp "${unit}")
run("compiling the ${count} installed headers" ${CXX} -std=c++20 -fsyntax-only ${own}
    ${relative_cflags} ${WORK}/all_headers.cpp)

# Every program: the signature of a unit that types, the report of one that does not.
file(READ ${SOURCE}/sample.expected signature)
file(READ ${SOURCE}/ill_typed.expected report)
foreach(typer ${WORK}/cmake/typer ${WORK}/typer_pc ${WORK}/typer_pc_absolute)
  execute_process(COMMAND ${typer} sample.qx WORKING_DIRECTORY ${WORK}/src
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL signature OR NOT err STREQUAL "")
    message(FATAL_ERROR "${typer} sample.qx: status ${status}, printed\n${out}${err}"
                        "instead of\n${signature}")
  endif()
  execute_process(COMMAND ${typer} ill_typed.qx WORKING_DIRECTORY ${WORK}/src
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT out STREQUAL "" OR NOT err STREQUAL report)
    message(FATAL_ERROR "${typer} ill_typed.qx: status ${status}, printed\n${out}${err}"
                        "instead of\n${report}")
  endif()
endforeach()

# The loop over units: each unit's signature or report, in order, and the compiled interface of
# each unit that typed written beside it, nothing else; status 2 for the unit that failed.
execute_process(COMMAND ${WORK}/cmake/server sample.qx ill_typed.qx sample.qx
                WORKING_DIRECTORY ${WORK}/src RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
file(GLOB written RELATIVE ${WORK}/src ${WORK}/src/*.zq* ${WORK}/src/*.annot)
if(NOT status EQUAL 2 OR NOT out STREQUAL "${signature}${signature}" OR NOT err STREQUAL report
   OR NOT written STREQUAL "sample.zqi")
  message(FATAL_ERROR "server sample.qx ill_typed.qx sample.qx: status ${status}, wrote "
                      "[${written}], printed\n${out}${err}instead of\n${signature}${report}"
                      "${signature}")
endif()
file(REMOVE ${WORK}/src/sample.zqi)

# Units in a folder of their own, named from another: the second finds the first's compiled
# interface in their folder, which the loop puts on the load path after the current directory.
file(WRITE ${WORK}/src/units/colours.qx "type colour = Red | Green\nlet default = Red\n")
file(WRITE ${WORK}/src/units/paint.qx "let brush : Colours.colour = Colours.default\n")
execute_process(COMMAND ${WORK}/cmake/server units/colours.qx units/paint.qx
                WORKING_DIRECTORY ${WORK}/src RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "type colour = Red | Green\nval default : colour\nval brush : Colours.colour\n")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "server units/colours.qx units/paint.qx: status ${status}, printed\n"
                      "${out}${err}instead of\n${expected}")
endif()

# A unit that runs the process out of memory, under an address-space limit far below what it
# takes (2 MB of source, some 500 MB to type, against 256 MB): Out_of_memory has no report, and
# the loop says so with a message of its own, then types the next unit in the memory the failed
# one gave back. A sanitised program reserves terabytes of address space and cannot run under
# such a limit.
if(NOT FLAGS MATCHES "sanitize=address")
  string(REPEAT "let v = (1, [1; 1], fun x -> x)\n" 65536 unit)
  file(WRITE ${WORK}/src/oom.qx "${unit}")
  execute_process(COMMAND sh -c "ulimit -v 262144 && exec \"$@\"" sh
                          ${WORK}/cmake/server oom.qx sample.qx
                  WORKING_DIRECTORY ${WORK}/src RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(said "Error: typing oom.qx failed with exception Out_of_memory\n")
  if(NOT status EQUAL 2 OR NOT out STREQUAL signature OR NOT err STREQUAL said)
    message(FATAL_ERROR "server oom.qx sample.qx under a 256 MB address-space limit: status "
                        "${status}, printed\n${out}${err}instead of\n${said}${signature}")
  endif()
  file(REMOVE ${WORK}/src/oom.qx ${WORK}/src/sample.zqi)
endif()

# The kept unit, shown after it is typed and again after each unit typed after it, a large one
# (3,000 modules) among them: the same every time.
set(large "")
foreach(i RANGE 2999)
  string(APPEND large
         "module M${i} = struct type t = A | B of int let f = function A -> 0 | B k -> k end\n")
endforeach()
file(WRITE ${WORK}/src/large.qx "${large}")
file(COPY ${SOURCE}/kept.qx DESTINATION ${WORK}/src)
file(READ ${SOURCE}/kept.expected shown)
execute_process(COMMAND ${WORK}/cmake/editor kept.qx large.qx sample.qx large.qx
                WORKING_DIRECTORY ${WORK}/src RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "")
foreach(file kept large sample large)
  string(APPEND expected "after ${file}.qx:\n${shown}")
endforeach()
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "editor kept.qx large.qx sample.qx large.qx: status ${status}, printed\n"
                      "${out}${err}instead of\n${expected}")
endif()

# A look-up of a name that is not there (a dotted name cannot spell an index operator) raises
# Not_found, which has no report: the editor says so and goes on, after every unit.
file(WRITE ${WORK}/src/operators.qx
     "let ( .%() ) s i = (s, i)\nmodule M = struct let ( .@[] ) s i = (s, i) let z = 0 end\n")
execute_process(COMMAND ${WORK}/cmake/editor operators.qx sample.qx
                WORKING_DIRECTORY ${WORK}/src RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "after operators.qx:\nM.z: val z : int\nafter sample.qx:\nM.z: val z : int\n")
string(REPEAT ".%(): not found by its name\nM..@[]: not found by its name\n" 2 said)
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL said)
  message(FATAL_ERROR "editor operators.qx sample.qx: status ${status}, printed\n${out}${err}"
                      "instead of\n${expected}${said}")
endif()

# `make uninstall [PREFIX=<dir>]` runs this, DESTDIR coming from the environment.
set(uninstall_script -P ${BUILD}/tavik_uninstall.cmake)
# Every file of `files` is there under `base`, or none is.
function(check_files what base files present)
  foreach(file IN LISTS files)
    if(present AND NOT EXISTS "${base}${file}")
      message(FATAL_ERROR "${what} removed ${base}${file}")
    elseif(NOT present AND EXISTS "${base}${file}")
      message(FATAL_ERROR "${what} left ${base}${file}")
    endif()
  endforeach()
endfunction()

# A staged install over the one above, as packaging makes one (DESTDIR), into a folder whose
# name a glob would take as a pattern: its manifest names the prefix's files, and the uninstall
# given the same DESTDIR removes the stage's copies and package folders alone. A file the user
# put into the stage's include/tavik/ stays, and so does that folder.
set(stage "${WORK}/st[1] x")
run("installing into a stage" ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
    ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component Development)
file(STRINGS ${BUILD}/install_manifest_Development.txt staged)
list(FIND staged ${prefix}/${LIBDIR}/libtavik.a listed)
if(NOT EXISTS "${stage}${prefix}/${LIBDIR}/libtavik.a" OR listed EQUAL -1)
  message(FATAL_ERROR "the staged install did not write ${stage}${prefix}/${LIBDIR}/libtavik.a "
                      "and list it as ${prefix}/${LIBDIR}/libtavik.a")
endif()
set(user_file "${stage}${prefix}/${INCLUDEDIR}/tavik/own.h")
file(WRITE "${user_file}" "// the user's\n")
run("uninstalling from the stage" ${CMAKE_COMMAND} -E env "DESTDIR=${stage}"
    ${CMAKE_COMMAND} -DPREFIX=${prefix} ${uninstall_script})
check_files("uninstalling from the stage" "${stage}" "${staged}" FALSE)
check_files("uninstalling from the stage" "" "${staged}" TRUE)
if(NOT EXISTS "${user_file}")
  message(FATAL_ERROR "uninstalling from the stage removed the user's ${user_file}")
endif()
if(EXISTS "${stage}${prefix}/${LIBDIR}/cmake/Tavik")
  message(FATAL_ERROR "uninstalling from the stage left the package's folder ${LIBDIR}/cmake/Tavik")
endif()
if(NOT IS_DIRECTORY "${stage}${prefix}/${LIBDIR}/pkgconfig")
  message(FATAL_ERROR "uninstalling from the stage removed the shared folder ${LIBDIR}/pkgconfig")
endif()
file(REMOVE_RECURSE "${stage}")

# Two prefixes: the uninstall of the first removes its files and leaves the second's whole,
# whichever was installed last; a second uninstall of it refuses, naming the prefix that is
# installed, and removes nothing.
set(second ${WORK}/second)
run("installing into a second prefix" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${second}
    --component Development)
file(STRINGS ${BUILD}/install_manifest_Development.txt second_files)
run("uninstalling the first prefix" ${CMAKE_COMMAND} -DPREFIX=${prefix} ${uninstall_script})
check_files("uninstalling the first prefix" "" "${installed_files}" FALSE)
check_files("uninstalling the first prefix" "" "${second_files}" TRUE)
foreach(dir ${INCLUDEDIR}/tavik ${LIBDIR}/cmake/Tavik)
  if(EXISTS ${prefix}/${dir})
    message(FATAL_ERROR "uninstalling the first prefix left the package's folder ${dir}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix} ${uninstall_script}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \t\n]+" " " out "${out}")
string(FIND "${out}" "nothing was installed into ${prefix} from this build" refused)
string(FIND "${out}" "installed into: ${second}" named)
if(status EQUAL 0 OR refused EQUAL -1 OR named EQUAL -1)
  message(FATAL_ERROR "a second uninstall of ${prefix}: status ${status}, printed\n${out}")
endif()
check_files("a second uninstall of the first prefix" "" "${second_files}" TRUE)
run("uninstalling the second prefix" ${CMAKE_COMMAND} -DPREFIX=${second} ${uninstall_script})
check_files("uninstalling the second prefix" "" "${second_files}" FALSE)
test_records(left)
if(left)
  message(FATAL_ERROR "the uninstalls left records of the places they emptied: ${left}")
endif()

# `make uninstall` in a build configured with absolute folders, as packaging configures them,
# but for the documentation's: each own folder of the package it empties goes, with its
# subfolders; the shared folders stay. First from a stage, where the absolute folders are under
# DESTDIR too, then from the folders themselves, which the first must have left whole.
set(root ${WORK}/uninstall)
set(stage ${root}/stage)
set(installed ${root}/usr/include/tavik/typing/types/ident.h ${root}/usr/include/tavik/README.md
    ${root}/usr/lib64/cmake/Tavik/TavikConfig.cmake ${root}/usr/lib64/pkgconfig/tavik.pc
    ${root}/usr/share/doc/tavik/docs/architecture.md)
foreach(file ${installed})
  file(WRITE ${file} "")
  file(WRITE ${stage}${file} "")
endforeach()
string(REPLACE ";" "\n" manifest "${installed}")
file(WRITE ${root}/install_manifest.txt "${manifest}\n")
set(uninstall ${CMAKE_COMMAND} -DMANIFEST=${root}/install_manifest.txt
    "-DOWN_DIRS=${root}/usr/include/tavik|share/doc/tavik|${root}/usr/lib64/cmake/Tavik"
    -P ${UNINSTALL})
# The package's own folders gone from under `base`, the shared ones there.
function(check_uninstalled base)
  foreach(dir include/tavik lib64/cmake/Tavik share/doc/tavik)
    if(EXISTS ${base}/usr/${dir})
      message(FATAL_ERROR "uninstalling left the package's folder ${base}/usr/${dir}")
    endif()
  endforeach()
  foreach(dir include lib64/cmake lib64/pkgconfig share/doc)
    if(NOT IS_DIRECTORY ${base}/usr/${dir})
      message(FATAL_ERROR "uninstalling removed the shared folder ${base}/usr/${dir}")
    endif()
  endforeach()
endfunction()
run("uninstalling from a stage" ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${uninstall})
check_uninstalled(${stage}${root})
foreach(file ${installed})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "uninstalling from a stage removed ${file}")
  endif()
endforeach()
run("uninstalling" ${uninstall})
check_uninstalled(${root})
# Nothing left to remove, or a DESTDIR where nothing was installed (a relative one is taken from
# the working folder): said, with a failure status, rather than done silently.
function(check_nothing_there destdir where)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${destdir}" ${uninstall}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\n]+" " " out "${out}")
  set(expected "none of the 5 files that ${root}/install_manifest.txt lists is there under ")
  string(FIND "${out}" "${expected}${where}; nothing removed" said)
  if(status EQUAL 0 OR said EQUAL -1)
    message(FATAL_ERROR "uninstalling what is not there (DESTDIR '${destdir}'): status "
                        "${status}, printed\n${out}")
  endif()
endfunction()
check_nothing_there("" "/")
check_nothing_there(stage "DESTDIR ${WORK}/stage (\"stage\", taken from ${WORK})")

# What it installed is large (the library with its line tables, the programs linking it); kept
# only when a check fails.
file(REMOVE_RECURSE ${WORK})
message(STATUS "The installed package builds the consumers; ${count} headers compile")
