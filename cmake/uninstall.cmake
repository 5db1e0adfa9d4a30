# Removes the files that the installs from a build folder wrote under a prefix, as their record
# lists them (cmake/install_record.cmake), then the folders of the package's own (the record's,
# or OWN_DIRS: absolute or relative to the prefix, separated by "|") that are left empty, down
# to and including the package's folder. Shared folders (bin/, lib/pkgconfig/) stay, and so
# does a folder that holds a file the install did not write. With DESTDIR in the environment, as
# a staged install was given it, the record of that stage is used and everything is looked for
# under it. With MANIFEST instead of RECORDS, the files that manifest lists are removed.
#   [DESTDIR=<stage>] cmake -DRECORDS=<build>/install_records -DPREFIX=<prefix>
#                           [-DOWN_DIRS=include/tavik|...] -P uninstall.cmake
#   [DESTDIR=<stage>] cmake -DMANIFEST=<manifest> -DOWN_DIRS=include/tavik|... -P uninstall.cmake
# The build folder writes <build>/tavik_uninstall.cmake, which sets all but PREFIX (by default
# the prefix the build was configured with): `make uninstall [PREFIX=<dir>]` runs it, or this
# script with the records alone once `make clean` has removed the rest of the build folder
# (BUILD, the folder's name, for the messages).
# A refusal or failure is a CMake error; with TAVIK_UNINSTALL_REFUSED naming a file in the
# environment (`make uninstall`), it is said as a plain message, the file is written to say that
# the uninstall failed, and the script ends.
include(${CMAKE_CURRENT_LIST_DIR}/install_record.cmake)

macro(tavik_uninstall_fail text_var)
  if(NOT "$ENV{TAVIK_UNINSTALL_REFUSED}" STREQUAL "")
    message(NOTICE "${${text_var}}")
    file(WRITE "$ENV{TAVIK_UNINSTALL_REFUSED}" "${${text_var}}\n")
    return()
  endif()
  message(FATAL_ERROR "${${text_var}}")
endmacro()

# The places the records in `records` name, for a refusal: "\n  <prefix>[ under DESTDIR
# <stage>]" each, or " none". A record none of whose files is there any more (its prefix or
# stage deleted by hand) is dropped, and said to be.
function(tavik_recorded_places var records)
  tavik_install_records(all "${records}")
  set(known "")
  set(forgotten "")
  foreach(record IN LISTS all)
    tavik_read_install_record(listed "${record}")
    set(place "${listed_prefix}")
    if(NOT listed_destdir STREQUAL "")
      set(place "${place} under DESTDIR ${listed_destdir}")
    endif()
    tavik_install_record_present(present listed)
    if(present)
      string(APPEND known "\n  ${place}")
    else()
      file(REMOVE "${record}")
      string(APPEND forgotten "\n  ${place}")
    endif()
  endforeach()
  if(known STREQUAL "")
    set(known " none")
  endif()
  if(NOT forgotten STREQUAL "")
    string(APPEND known "\nDropped the records of these, none of whose files is there any "
                        "more:${forgotten}")
  endif()
  set(${var} "${known}" PARENT_SCOPE)
endfunction()

# A staged install writes each file under DESTDIR, absolute folders included, but lists it
# without: the real prefix's files, which the entries name, are not ours to remove. DESTDIR is
# joined as the install joins it (no trailing slash), a relative one from the working folder.
set(destdir_given "$ENV{DESTDIR}")
if(RECORDS)
  if(NOT PREFIX)
    # Only when the build folder's script, which names the configured prefix, is gone.
    if(NOT BUILD)
      set(BUILD "the build folder")
    endif()
    tavik_recorded_places(known "${RECORDS}")
    string(CONCAT text "uninstall: which prefix? ${BUILD} no longer says which one it was "
                  "configured with (make clean removed all of it but its records of installs): "
                  "name it, as in make uninstall PREFIX=<dir>. It installed into:${known}")
    tavik_uninstall_fail(text)
  endif()
  tavik_install_place(place "${RECORDS}" "${PREFIX}")
  set(destdir "${place_destdir}")
  set(where "${place_prefix}")
  if(NOT destdir STREQUAL "")
    set(where "${where} under DESTDIR ${destdir}")
    if(NOT IS_ABSOLUTE "${destdir_given}")
      set(where "${where} (\"${destdir_given}\", taken from ${CMAKE_CURRENT_SOURCE_DIR})")
    endif()
  endif()
  if(NOT EXISTS "${place_record}")
    tavik_recorded_places(known "${RECORDS}")
    string(CONCAT text "uninstall: nothing was installed into ${where} from this build folder; "
                  "nothing removed. It installed into:${known}")
    tavik_uninstall_fail(text)
  endif()
  tavik_read_install_record(entries "${place_record}")
  if(NOT entries_own STREQUAL "")
    set(OWN_DIRS "${entries_own}")
  endif()
else()
  if(NOT EXISTS "${MANIFEST}")
    set(text "uninstall: ${MANIFEST} not found: nothing was installed from this build")
    tavik_uninstall_fail(text)
  endif()
  set(destdir "${destdir_given}")
  string(REGEX REPLACE "/+$" "" destdir "${destdir}")
  if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
    set(destdir "${CMAKE_CURRENT_SOURCE_DIR}/${destdir}")
  endif()
  set(where "DESTDIR ${destdir}")
  if(destdir STREQUAL "")
    set(where "/")
  elseif(NOT IS_ABSOLUTE "${destdir_given}")
    set(where "${where} (\"${destdir_given}\", taken from ${CMAKE_CURRENT_SOURCE_DIR})")
  endif()
  file(STRINGS "${MANIFEST}" entries)
endif()
string(REPLACE "|" ";" own_dirs "${OWN_DIRS}")

set(emptied "")
set(removed 0)
foreach(entry IN LISTS entries)
  set(file "${destdir}${entry}")
  if(NOT EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
    continue()
  endif()
  message(STATUS "Removing ${file}")
  file(REMOVE "${file}")
  math(EXPR removed "${removed} + 1")
  # The folders between the file and the package's folder that holds it, which may now be empty.
  # A folder configured absolute (/usr/include/tavik) is where the install put it whatever the
  # prefix; a relative one is under the prefix, which the install may have been given.
  foreach(own IN LISTS own_dirs)
    if(IS_ABSOLUTE "${own}")
      set(own_path "${own}")
    else()
      set(own_path "/${own}")
    endif()
    string(FIND "${entry}" "${own_path}/" at)
    if(at EQUAL -1 OR (IS_ABSOLUTE "${own}" AND NOT at EQUAL 0))
      continue()
    endif()
    string(LENGTH "${own_path}" own_length)
    math(EXPR root_length "${at} + ${own_length}")
    get_filename_component(dir "${entry}" DIRECTORY)
    string(LENGTH "${dir}" dir_length)
    while(dir_length GREATER_EQUAL root_length)
      list(APPEND emptied "${destdir}${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
      string(LENGTH "${dir}" dir_length)
    endwhile()
    break()
  endforeach()
endforeach()
list(LENGTH entries listed)
if(removed EQUAL 0 AND listed GREATER 0)
  # A wrong DESTDIR, or files removed already: say so rather than succeed having done nothing.
  # A record names its place: none of its files there means they were removed by hand, and the
  # record names no install any more.
  if(RECORDS)
    file(REMOVE "${place_record}")
    string(CONCAT text "uninstall: none of the ${listed} files that the installs into ${where} "
                  "wrote is there any more; nothing removed, and their record is dropped")
  else()
    string(CONCAT text "uninstall: none of the ${listed} files that ${MANIFEST} lists is there "
                  "under ${where}; nothing removed")
  endif()
  tavik_uninstall_fail(text)
endif()
# Deepest first, so that a folder's subfolders are gone when it is looked at. rmdir removes a
# folder only when it is empty, whatever characters its name holds (a glob of the folder's path
# would take "[" and "*" in it as a pattern), and a folder filled meanwhile stays.
list(REMOVE_DUPLICATES emptied)
list(SORT emptied ORDER DESCENDING)
foreach(dir IN LISTS emptied)
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    message(STATUS "Removing ${dir}/")
  elseif(error MATCHES "not empty")
    message(STATUS "Keeping ${dir}/: it holds files the install did not write")
  else()
    message(STATUS "Keeping ${dir}/: ${error}")
  endif()
endforeach()
# Everything it lists is gone: a later uninstall of the same place has nothing to remove.
if(RECORDS)
  file(REMOVE "${place_record}")
endif()
