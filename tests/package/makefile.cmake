# `make install` and `make uninstall` as users run them, on a scratch project that installs a
# few files with the build's own record of installs (cmake/install_record.cmake), so that the
# Makefile's recipes run as they do for the library without copying it: names that a shell or
# make would read as their own text (a blank, a quote, a "$") as the stage and the prefix, the
# configured prefix, refusals said plainly and naming only places still installed, and
# `make clean`, which keeps the records, after which the uninstall still removes the install.
#   cmake -DSOURCE_ROOT=<checkout> -DWORK=<scratch folder> -DMAKE=<make> -DGENERATOR=<generator>
#         -P makefile.cmake
foreach(var SOURCE_ROOT WORK MAKE GENERATOR)
  if(NOT ${var})
    message(FATAL_ERROR "makefile test: pass -D${var}=...")
  endif()
endforeach()
# The Makefile configures a build folder without build.ninja: the scratch one must have it.
if(NOT GENERATOR STREQUAL "Ninja")
  message(STATUS "makefile test skipped: the scratch build needs Ninja, not ${GENERATOR}")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
set(build "${WORK}/build")
file(WRITE "${WORK}/project/CMakeLists.txt" "cmake_minimum_required(VERSION 3.20)
project(scratch NONE)
file(WRITE \${CMAKE_BINARY_DIR}/a.h \"\")
install(FILES \${CMAKE_BINARY_DIR}/a.h DESTINATION include/tavik/sub COMPONENT Development)
install(FILES \${CMAKE_BINARY_DIR}/a.h DESTINATION lib/cmake/Tavik COMPONENT Development)
install(FILES \${CMAKE_BINARY_DIR}/a.h DESTINATION share/doc/tavik COMPONENT Documentation)
install(FILES \${CMAKE_BINARY_DIR}/a.h DESTINATION bin RENAME tool COMPONENT Runtime)
include([[${SOURCE_ROOT}/cmake/install_record.cmake]])
tavik_keep_install_records(\"include/tavik|share/doc/tavik|lib/cmake/Tavik\")
")
set(configured "${WORK}/conf'd $x fx")
execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -S "${WORK}/project" -B "${build}"
                "-DCMAKE_INSTALL_PREFIX=${configured}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the scratch project failed:\n${out}")
endif()
set(installed include/tavik/sub/a.h lib/cmake/Tavik/a.h share/doc/tavik/a.h bin/tool)

# `make <args>` in the checkout on the scratch build folder, with DESTDIR `destdir` (none when
# empty) and nothing of an outer make's: its status in <var>_status, its output in <var>_out
# and <var>_err.
function(run_make var destdir)
  set(env --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL --unset=PREFIX --unset=DESTDIR)
  if(NOT destdir STREQUAL "")
    list(APPEND env "DESTDIR=${destdir}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env}
                          ${MAKE} --no-print-directory -C "${SOURCE_ROOT}" "BUILD=${build}" ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # Whatever it did, make echoes no line of a recipe's continuation alone.
  if("${out}\n${err}" MATCHES "(^|\n)[ \t]*\\\\[ \t]*\n")
    message(FATAL_ERROR "make ${ARGN} printed a lone \\ line:\n${out}${err}")
  endif()
  set(${var}_status "${status}" PARENT_SCOPE)
  set(${var}_out "${out}" PARENT_SCOPE)
  set(${var}_err "${err}" PARENT_SCOPE)
endfunction()
function(check_make what var)
  if(NOT ${var}_status EQUAL 0)
    message(FATAL_ERROR "${what}: status ${${var}_status}\n${${var}_out}${${var}_err}")
  endif()
endfunction()
# Each installed file is there under `base`, or none is.
function(check_installed what base present)
  foreach(file IN LISTS installed)
    if(present AND NOT EXISTS "${base}/${file}")
      message(FATAL_ERROR "${what}: ${base}/${file} is not there")
    elseif(NOT present AND EXISTS "${base}/${file}")
      message(FATAL_ERROR "${what}: ${base}/${file} is left")
    endif()
  endforeach()
endfunction()
# A refusal: a failure status, the text given, plain (no CMake error frame).
function(check_refused what var text)
  string(REGEX REPLACE "[ \t\n]+" " " said "${${var}_err}")
  string(FIND "${said}" "${text}" at)
  if(${var}_status EQUAL 0 OR at EQUAL -1 OR said MATCHES "CMake Error|Call Stack")
    message(FATAL_ERROR "${what}: status ${${var}_status}, printed\n${${var}_out}${${var}_err}"
                        "instead of a plain\n${text}")
  endif()
endfunction()

# Stages and prefixes that a shell or make would split or read: each installed and uninstalled,
# the user's file in the package's folder kept, and the shared bin/ with it.
set(prefix "/opt/p fx")
foreach(stage "st 1" "st'6" "a $x b" "q\"u $(x) b")
  set(destdir "${WORK}/${stage}")
  run_make(install "${destdir}" install "PREFIX=${prefix}")
  check_make("make install into the stage '${stage}'" install)
  check_installed("make install into the stage '${stage}'" "${destdir}${prefix}" TRUE)
  file(WRITE "${destdir}${prefix}/include/tavik/own.h" "// the user's\n")
  run_make(uninstall "${destdir}" uninstall "PREFIX=${prefix}")
  check_make("make uninstall from the stage '${stage}'" uninstall)
  check_installed("make uninstall from the stage '${stage}'" "${destdir}${prefix}" FALSE)
  if(NOT EXISTS "${destdir}${prefix}/include/tavik/own.h")
    message(FATAL_ERROR "make uninstall from the stage '${stage}' removed the user's file")
  endif()
  foreach(dir lib/cmake/Tavik share/doc/tavik)
    if(EXISTS "${destdir}${prefix}/${dir}")
      message(FATAL_ERROR "make uninstall from the stage '${stage}' left ${dir}")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY "${destdir}${prefix}/bin")
    message(FATAL_ERROR "make uninstall from the stage '${stage}' removed the shared bin/")
  endif()
endforeach()

# A prefix given, and the configured one, each with a blank, a quote and a "$" in it.
foreach(given "${WORK}/p'r $y fx" "")
  set(target "${given}")
  set(args "")
  if(given STREQUAL "")
    set(target "${configured}")
  else()
    set(args "PREFIX=${given}")
  endif()
  run_make(install "" install ${args})
  check_make("make install ${args}" install)
  check_installed("make install ${args}" "${target}" TRUE)
  run_make(uninstall "" uninstall ${args})
  check_make("make uninstall ${args}" uninstall)
  check_installed("make uninstall ${args}" "${target}" FALSE)
endforeach()

# A refusal names the places installed to, once a prefix deleted by hand is forgotten.
set(kept "${WORK}/kept fx")
set(gone "${WORK}/gone")
foreach(place "${kept}" "${gone}")
  run_make(install "" install "PREFIX=${place}")
  check_make("make install PREFIX=${place}" install)
endforeach()
file(REMOVE_RECURSE "${gone}")
run_make(refused "" uninstall "PREFIX=${WORK}/nowhere")
string(CONCAT said "uninstall: nothing was installed into ${WORK}/nowhere from this build "
              "folder; nothing removed. It installed into: ${kept} Dropped the records of these, "
              "none of whose files is there any more: ${gone}")
check_refused("make uninstall of a prefix never installed to" refused "${said}")
run_make(refused "" uninstall "PREFIX=${WORK}/nowhere")
check_refused("make uninstall of a prefix never installed to, again" refused
  "It installed into: ${kept}")
string(FIND "${refused_err}" "${gone}" named)
if(NOT named EQUAL -1)
  message(FATAL_ERROR "a refusal still names ${gone}, deleted by hand:\n${refused_err}")
endif()

# `make clean` keeps the records: the uninstall removes the install all the same, the package's
# folders with it, once told the prefix, which the build folder no longer says.
set(folders BUILD ASAN_BUILD FUZZ_BUILD CAMPAIGN_BUILD COST_BUILD)
list(TRANSFORM folders APPEND "=${build}")
run_make(clean "" clean ${folders})
check_make("make clean" clean)
file(GLOB left RELATIVE "${build}" "${build}/*")
if(NOT left STREQUAL "install_records")
  message(FATAL_ERROR "make clean left [${left}] in the build folder, not its records alone")
endif()
run_make(refused "" uninstall)
check_refused("make uninstall after make clean, no prefix given" refused
  "name it, as in make uninstall PREFIX=<dir>. It installed into: ${kept}")
run_make(uninstall "" uninstall "PREFIX=${kept}")
check_make("make uninstall after make clean" uninstall)
check_installed("make uninstall after make clean" "${kept}" FALSE)
foreach(dir include/tavik lib/cmake/Tavik share/doc/tavik)
  if(EXISTS "${kept}/${dir}")
    message(FATAL_ERROR "make uninstall after make clean left ${dir}")
  endif()
endforeach()
# With nothing left to uninstall, a clean removes the build folder whole.
run_make(clean "" clean ${folders})
check_make("make clean with no install left" clean)
if(EXISTS "${build}")
  message(FATAL_ERROR "make clean with no install left kept ${build}")
endif()
run_make(refused "" uninstall "PREFIX=${kept}")
check_refused("make uninstall with no build folder" refused
  "uninstall: nothing was installed from ${build}")

file(REMOVE_RECURSE "${WORK}")
message(STATUS "make install and make uninstall work under any name")
