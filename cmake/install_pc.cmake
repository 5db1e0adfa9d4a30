# Installs tavik.pc into <libdir>/pkgconfig (Development component). Included by install.cmake,
# and by the package test's scratch project, configured with absolute directories. Needs
# TAVIK_VERSION and GNUInstallDirs' CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR.
#
# The file names absolute paths, so it is written when installing, for the prefix installed to
# (which `cmake --install --prefix` may change after configuring). A directory configured
# absolute (as distribution packaging passes them: /usr/lib64) is named as it is; a relative one
# under ${prefix}.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TAVIK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TAVIK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(TAVIK_PC_DL "")
if(CMAKE_DL_LIBS)
  set(TAVIK_PC_DL "-l${CMAKE_DL_LIBS}")
endif()
install(CODE "
  set(TAVIK_VERSION [[${TAVIK_VERSION}]])
  set(TAVIK_PC_LIBDIR [[${TAVIK_PC_LIBDIR}]])
  set(TAVIK_PC_INCLUDEDIR [[${TAVIK_PC_INCLUDEDIR}]])
  set(TAVIK_PC_DL [[${TAVIK_PC_DL}]])
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/tavik.pc.in]] [[${CMAKE_BINARY_DIR}/tavik.pc]] @ONLY)"
  COMPONENT Development)
install(FILES ${CMAKE_BINARY_DIR}/tavik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)
