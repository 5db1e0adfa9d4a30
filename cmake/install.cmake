# What `make install` (`cmake --install build [--prefix <dir>]`) puts under the prefix, in three
# components:
# - Development: lib/libtavik.a; the headers of the library's folders (with the X-macro lists,
#   .def, that headers include) under include/tavik/ in their source layout, and the parser's
#   generated headers (tavik_parser_tables ... INSTALL); the CMake package (lib/cmake/Tavik:
#   find_package(Tavik) gives Tavik::tavik) and lib/pkgconfig/tavik.pc, both with include/ on
#   the include path (the headers name each other "tavik/<folder>/...");
# - Runtime: the programs, in bin/ (tools/CMakeLists.txt);
# - Documentation: the README, docs/ and the folder READMEs, under share/doc/tavik/.
# The headers and READMEs are found by walking each folder (tavik_install_tree), so a file moved
# into a subfolder is installed there without a change here. The host tool's own folder
# (parsing/tolvar) is not part of the library.
include(CMakePackageConfigHelpers)

# Installs the files under the source folder `dir` whose names match one of the patterns into
# <destination>/<dir>, each in its subfolder. They are found when configuring and again by every
# build (CONFIGURE_DEPENDS), as the sources are.
function(tavik_install_tree dir destination component)
  set(globs)
  foreach(pattern ${ARGN})
    list(APPEND globs ${CMAKE_SOURCE_DIR}/${dir}/${pattern})
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${globs})
  list(FILTER files EXCLUDE REGEX "^parsing/tolvar/")
  set(subdirs)
  foreach(file ${files})
    get_filename_component(subdir ${file} DIRECTORY)
    list(APPEND subdirs ${subdir})
    list(APPEND in_${subdir} ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  list(REMOVE_DUPLICATES subdirs)
  foreach(subdir ${subdirs})
    install(FILES ${in_${subdir}} DESTINATION ${destination}/${subdir} COMPONENT ${component})
  endforeach()
endfunction()

install(TARGETS tavik EXPORT TavikTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
foreach(dir ${TAVIK_LIB_DIRS})
  tavik_install_tree(${dir} ${CMAKE_INSTALL_INCLUDEDIR}/tavik Development *.h *.def)
  tavik_install_tree(${dir} ${CMAKE_INSTALL_DOCDIR} Documentation README.md)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Documentation)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        COMPONENT Documentation)

# The CMake package, relocatable: its paths are found from the folder it is read in.
set(TAVIK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tavik)
install(EXPORT TavikTargets NAMESPACE Tavik:: DESTINATION ${TAVIK_PACKAGE_DIR}
        COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TavikConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TavikConfig.cmake INSTALL_DESTINATION ${TAVIK_PACKAGE_DIR})
# The version file compares numbers only: the leading ones of TAVIK_VERSION.
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" TAVIK_PACKAGE_VERSION "${TAVIK_VERSION}")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TavikConfigVersion.cmake
  VERSION ${TAVIK_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TavikConfig.cmake ${CMAKE_BINARY_DIR}/TavikConfigVersion.cmake
        DESTINATION ${TAVIK_PACKAGE_DIR} COMPONENT Development)

include(${CMAKE_CURRENT_LIST_DIR}/install_pc.cmake)

# Every install from this build folder adds what it wrote to the record of the place it wrote to
# (the prefix, under DESTDIR if any), and <build>/tavik_uninstall.cmake removes what it lists
# (cmake/install_record.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/install_record.cmake)
tavik_keep_install_records(
  "${CMAKE_INSTALL_INCLUDEDIR}/tavik|${CMAKE_INSTALL_DOCDIR}|${TAVIK_PACKAGE_DIR}")
