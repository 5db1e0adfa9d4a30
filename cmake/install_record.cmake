# What each install from a build folder wrote, kept per place it wrote to, so that the uninstall
# of a prefix removes that prefix's files whatever was installed elsewhere since. CMake's own
# install_manifest.txt holds the last install only, whatever its prefix.
#
# A place is a prefix under a DESTDIR (none, or a stage): its record is
# <records>/<MD5 of the two>.txt, two header lines naming them ("# prefix=", "# DESTDIR=") and
# then the files as the install manifest lists them (without the DESTDIR). Both are made
# absolute from the working folder, as the install resolves them.
# Included by the install (tavik_record_install, cmake/install.cmake) and by cmake/uninstall.cmake.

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

# The files a record lists, in <var>, and the place it names, in <var>_prefix and <var>_destdir.
function(tavik_read_install_record var record)
  file(STRINGS "${record}" lines)
  set(files "")
  set(prefix "")
  set(destdir "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^# prefix=(.*)$")
      set(prefix "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^# DESTDIR=(.*)$")
      set(destdir "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "")
      list(APPEND files "${line}")
    endif()
  endforeach()
  set(${var} "${files}" PARENT_SCOPE)
  set(${var}_prefix "${prefix}" PARENT_SCOPE)
  set(${var}_destdir "${destdir}" PARENT_SCOPE)
endfunction()

# The records kept in `records`, in <var>. The folder's name is a literal, not a pattern: a "[" or
# "*" in it (a build folder named "b[1]") is escaped for the glob.
function(tavik_install_records var records)
  string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${records}")
  file(GLOB found "${pattern}/*.txt")
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Run by the install after every other rule: adds what it wrote (CMAKE_INSTALL_MANIFEST_FILES)
# to the record of the place it wrote to. Files a former install there wrote stay listed: a
# component installed alone must not drop the others, nor a file the sources have since lost.
function(tavik_record_install records)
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
  file(WRITE "${place_record}" "# prefix=${place_prefix}\n# DESTDIR=${place_destdir}\n${text}\n")
endfunction()
