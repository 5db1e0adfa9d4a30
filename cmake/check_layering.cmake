# Fails when a file of the library or of the programs includes a header from a folder above its
# own. The folders, lowest first; each may include only its own folder and those before it.
#   cmake -DROOT=<source tree> -P check_layering.cmake
set(layers utils runtime parsing typing lambda bytecomp driver tools)

if(NOT ROOT)
  message(FATAL_ERROR "check_layering: pass -DROOT=<source tree>")
endif()
set(violations "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.def)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "\"([A-Za-z0-9_.-]+)/")
        continue()  # a file of the same folder
      endif()
      set(folder ${CMAKE_MATCH_1})
      list(FIND layers ${folder} folder_rank)
      if(folder_rank EQUAL -1 OR folder_rank GREATER rank)
        file(RELATIVE_PATH name ${ROOT} ${file})
        string(STRIP "${line}" line)
        string(APPEND violations "  ${name}: ${layer}/ may not include ${folder}/ (${line})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  string(REPLACE ";" " " order "${layers}")
  message(FATAL_ERROR "Includes against the layering (${order}, lowest first):\n${violations}")
endif()
message(STATUS "Layering respected")
