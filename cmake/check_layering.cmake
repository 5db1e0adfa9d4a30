# Fails when a file of the library or of the programs includes a header from a folder above its
# own. The folders, lowest first; each may include only its own folder and those before it.
# typing/ is layered the same way inside, by its subfolders. A header of the library's folders
# is included under the library's prefix, as "tavik/typing/types/types.h": without it, a
# user's own typing/ or utils/ would stand in for the library's once installed, so a bare
# "typing/..." is refused too.
#   cmake -DROOT=<source tree> -P check_layering.cmake
set(layers utils runtime parsing typing lambda bytecomp driver tools)
set(library_layers utils runtime parsing typing lambda bytecomp driver)
set(typing_layers types env algebra printing typedtree inclusion declarations typers)

if(NOT ROOT)
  message(FATAL_ERROR "check_layering: pass -DROOT=<source tree>")
endif()
set(violations "")
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.def)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${ROOT} ${file})
    # The subfolder of typing/ the file is in, and its rank among typing's layers.
    set(sub_rank -1)
    if(layer STREQUAL "typing" AND name MATCHES "^typing/([A-Za-z0-9_.-]+)/")
      set(sub ${CMAKE_MATCH_1})
      list(FIND typing_layers ${sub} sub_rank)
      if(sub_rank EQUAL -1)
        string(APPEND violations "  ${name}: typing/${sub}/ is not one of typing's layers\n")
      endif()
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(STRIP "${line}" line)
      # The path without the library's prefix, which a header of its folders has.
      string(REGEX REPLACE "^[^\"]*\"(tavik/)?([^\"]*)\".*$" "\\2" path "${line}")
      set(prefixed FALSE)
      if(line MATCHES "\"tavik/")
        set(prefixed TRUE)
      endif()
      if(NOT path MATCHES "^([A-Za-z0-9_.-]+)/")
        continue()  # a file of the same folder
      endif()
      set(folder ${CMAKE_MATCH_1})
      list(FIND layers ${folder} folder_rank)
      list(FIND library_layers ${folder} library_rank)
      if(NOT prefixed AND library_rank GREATER -1)
        string(APPEND violations "  ${name}: ${folder}/ is named without tavik/ (${line})\n")
      elseif(prefixed AND library_rank EQUAL -1)
        string(APPEND violations "  ${name}: ${folder}/ is not a folder of the library (${line})\n")
      elseif(folder_rank EQUAL -1 OR folder_rank GREATER rank)
        string(APPEND violations "  ${name}: ${layer}/ may not include ${folder}/ (${line})\n")
      elseif(sub_rank GREATER -1 AND folder STREQUAL "typing")
        if(NOT path MATCHES "^typing/([A-Za-z0-9_.-]+)/")
          continue()  # not a header of typing's layers: the compiler reports it
        endif()
        set(target ${CMAKE_MATCH_1})
        list(FIND typing_layers ${target} target_rank)
        if(target_rank EQUAL -1 OR target_rank GREATER sub_rank)
          string(APPEND violations
                 "  ${name}: typing/${sub}/ may not include typing/${target}/ (${line})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  string(REPLACE ";" " " order "${layers}")
  string(REPLACE ";" " " typing_order "${typing_layers}")
  message(FATAL_ERROR "Includes against the layering (${order}, lowest first; inside typing/: "
                      "${typing_order}; the library's headers as \"tavik/<folder>/...\"):\n"
                      "${violations}")
endif()
message(STATUS "Layering respected")
