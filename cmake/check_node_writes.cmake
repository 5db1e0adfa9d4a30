# Fails when a source file other than the type graph's own module writes a field of a type node
# directly (`t->desc = d`, `t->level += 1`, `++t->scope`, ...): nodes change only through the
# logged setters of typing/types/types.h, or its writable view, so that snapshots can undo them.
# A write to a same-named field of another record is waived by the comment "not a type node" on
# its line.
#   cmake -DROOT=<source tree> -P check_node_writes.cmake
cmake_minimum_required(VERSION 3.20)
set(dirs utils runtime parsing typing lambda bytecomp driver tools tests bench fuzz)
set(allowed typing/types/types.h typing/types/types.cpp)

if(NOT ROOT)
  message(FATAL_ERROR "check_node_writes: pass -DROOT=<source tree>")
endif()
set(fields "(desc|level|scope|id)")
# A field reached through a pointer (nodes are held by `type_expr*`) assigned to, or incremented
# or decremented before or after.
set(access "->[ \t]*${fields}")
set(assign "${access}[ \t]*([-+*/%&|^]|<<|>>)?=([^=]|$)")
set(post "${access}[ \t]*(\\+\\+|--)")
set(pre "(\\+\\+|--)[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*->[ \t]*${fields}([^A-Za-z0-9_]|$)")

set(violations "")
foreach(dir IN LISTS dirs)
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.inc)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${ROOT} ${file})
    if(name IN_LIST allowed OR name MATCHES "^tests/data/")
      continue()
    endif()
    # One list element per line: the characters that CMake lists treat specially are spelt out
    # first, and put back in the messages.
    file(READ ${file} content)
    string(REPLACE "\\" "<bs>" content "${content}")
    string(REPLACE ";" "<sc>" content "${content}")
    string(REPLACE "[" "<lb>" content "${content}")
    string(REPLACE "]" "<rb>" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "->[ \t]*${fields}" OR line MATCHES "not a type node")
        continue()
      endif()
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "${assign}" OR code MATCHES "${post}" OR code MATCHES "${pre}")
        string(STRIP "${line}" line)
        string(REPLACE "<sc>" ";" line "${line}")
        string(REPLACE "<lb>" "[" line "${line}")
        string(REPLACE "<rb>" "]" line "${line}")
        string(REPLACE "<bs>" "\\" line "${line}")
        string(APPEND violations "  ${name}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Fields of type nodes written outside typing/types/types (use the "
                      "setters of typing/types/types.h, or Types::Writable_node):\n${violations}")
endif()
message(STATUS "Type nodes written only by their module")
