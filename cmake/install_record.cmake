# What each install from a build folder wrote, kept per place it wrote to, so that the uninstall
# of a prefix removes that prefix's files whatever was installed elsewhere since. CMake's own
# install_manifest.txt holds the last install only, whatever its prefix.
#
# A place is a prefix under a DESTDIR (none, or a stage): its record is
# <records>/<MD5 of the two>.txt, header lines naming them ("# prefix=", "# DESTDIR=") and the
# package's own folders ("# own=", as OWN_DIRS of cmake/uninstall.cmake), then the files as the
# install manifest lists them (without the DESTDIR). Prefix and DESTDIR are made absolute from
# the working folder, as the install resolves them. A record holds all that its uninstall needs,
# so it serves when the rest of the build folder is gone (`make clean` keeps the records).
# Included by the build (tavik_keep_install_records), by the install (tavik_record_install) and
# by cmake/uninstall.cmake.

# The DESTDIR of the environment and `prefix`, absolute and without a trailing slash, in
# <var>_destdir (empty without a DESTDIR) and <var>_prefix; the record of the place in <var>_record.
function(tavik_install_place var records prefix)
  set(destdir "$ENV{DESTDIR}")
  if(NOT destdir STREQUAL "")
    get_filename_component(destdir "${destdir}" ABSOLUTE)
    string(REGEX REPLACE "/+$" "" destdir "${destdir}")
  endif()
  get_filename_component(prefix "${prefix}" ABSOLUTE)
  string(MD5 key "${destdir}\n${prefix}")
  set(${var}_destdir "${destdir}" PARENT_SCOPE)
  set(${var}_prefix "${prefix}" PARENT_SCOPE)
  set(${var}_record "${records}/${key}.txt" PARENT_SCOPE)
endfunction()

# The files a record lists, in <var>, the place it names, in <var>_prefix and <var>_destdir, and
# the package's own folders, in <var>_own (empty in a record written before they were kept).
function(tavik_read_install_record var record)
  file(STRINGS "${record}" lines)
  set(files "")
  set(prefix "")
  set(destdir "")
  set(own "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^# prefix=(.*)$")
      set(prefix "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^# DESTDIR=(.*)$")
      set(destdir "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^# own=(.*)$")
      set(own "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "")
      list(APPEND files "${line}")
    endif()
  endforeach()
  set(${var} "${files}" PARENT_SCOPE)
  set(${var}_prefix "${prefix}" PARENT_SCOPE)
  set(${var}_destdir "${destdir}" PARENT_SCOPE)
  set(${var}_own "${own}" PARENT_SCOPE)
endfunction()

# Whether any file that the record read into <var> (tavik_read_install_record) is there, in
# <result>: a record none of whose files is left (a prefix or stage deleted by hand) names no
# install any more.
function(tavik_install_record_present result var)
  foreach(file IN LISTS ${var})
    if(EXISTS "${${var}_destdir}${file}" OR IS_SYMLINK "${${var}_destdir}${file}")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# The records kept in `records`, in <var>. The folder's name is a literal, not a pattern: a "[" or
# "*" in it (a build folder named "b[1]") is escaped for the glob.
function(tavik_install_records var records)
  string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${records}")
  file(GLOB found "${pattern}/*.txt")
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Run by the install after every other rule: adds what it wrote (CMAKE_INSTALL_MANIFEST_FILES)
# to the record of the place it wrote to, with the package's own folders (`own_dirs`). Files a
# former install there wrote stay listed: a component installed alone must not drop the others,
# nor a file the sources have since lost.
function(tavik_record_install records own_dirs)
  if(NOT CMAKE_INSTALL_MANIFEST_FILES)
    return()
  endif()
  tavik_install_place(place "${records}" "${CMAKE_INSTALL_PREFIX}")
  set(files "")
  if(EXISTS "${place_record}")
    tavik_read_install_record(files "${place_record}")
  endif()
  list(APPEND files ${CMAKE_INSTALL_MANIFEST_FILES})
  list(REMOVE_DUPLICATES files)
  string(REPLACE ";" "\n" text "${files}")
  file(WRITE "${place_record}" "# prefix=${place_prefix}\n# DESTDIR=${place_destdir}\n"
                               "# own=${own_dirs}\n${text}\n")
endfunction()

# In a project: every install from the build folder records what it wrote in
# <build>/install_records (tavik_record_install), after every other rule of the install,
# components installed alone included: one rule a component, added once all the others are (a
# full install runs each, and adding the same files again changes nothing). `own_dirs`: the
# package's own folders, relative to the prefix or absolute, separated by "|". Writes
# <build>/tavik_uninstall.cmake, which `make uninstall [PREFIX=<dir>]` runs
# ([DESTDIR=<stage>] cmake [-DPREFIX=<prefix>] -P <build>/tavik_uninstall.cmake): it removes
# what the installs from this build folder wrote under that prefix (the configured one by
# default), then the package's own folders they leave empty; under $DESTDIR, which the script
# reads from the environment as the install does, after a staged install. The target
# `uninstall` is the same for the configured prefix.
function(tavik_keep_install_records own_dirs)
  set(records ${CMAKE_BINARY_DIR}/install_records)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  # Deferred to the end of the top folder, so that every component is known; a deferred call's
  # arguments are read when it runs, so the values are written into it now.
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL tavik_install_record_rules
                   [[${records}]] [[${own_dirs}]] [[${here}]])")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tavik_uninstall.cmake CONTENT "\
# Written by the build (cmake/install_record.cmake):
#   [DESTDIR=<stage>] cmake [-DPREFIX=<prefix>] -P @CMAKE_BINARY_DIR@/tavik_uninstall.cmake
if(NOT PREFIX)
  set(PREFIX [[@CMAKE_INSTALL_PREFIX@]])
endif()
set(RECORDS [[@records@]])
set(OWN_DIRS [[@own_dirs@]])
include([[@here@/uninstall.cmake]])
" @ONLY)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/tavik_uninstall.cmake
    VERBATIM)
endfunction()

function(tavik_install_record_rules records own_dirs here)
  get_cmake_property(components COMPONENTS)
  foreach(component ${components})
    install(CODE "
      include([[${here}/install_record.cmake]])
      tavik_record_install([[${records}]] [[${own_dirs}]])" COMPONENT ${component})
  endforeach()
endfunction()
