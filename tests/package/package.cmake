# The library as its users get it: installs the build's Development component (library, headers,
# CMake package, pkg-config file) into a prefix of its own, then, outside the source and build
# trees' include paths, builds the typer of consumer/ twice, through find_package(Tavik) and
# through `pkg-config --cflags --libs tavik`, runs both on a unit that types and on one that does
# not, and compiles every installed header in one unit with the pkg-config flags alone. A
# header that includes a file the install lacks (one only the source or build tree has) fails
# there; compiling each header alone costs some 2 CPU-s a header, too much for every run.
#   cmake -DBUILD=<build> -DWORK=<scratch folder> -DSOURCE=<this folder> -DCXX=<compiler>
#         -DGENERATOR=<generator> -DPKG_CONFIG=<pkg-config> -DLIBDIR=<lib> -DVERSION=<version>
#         [-DFLAGS=<compile and link flags of the consumers>] -P package.cmake
foreach(var BUILD WORK SOURCE CXX GENERATOR LIBDIR VERSION)
  if(NOT ${var})
    message(FATAL_ERROR "package test: pass -D${var}=...")
  endif()
endforeach()
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "package test: pkg-config not found (cmake/setup.sh installs it)")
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
# One component: a component's install writes a manifest of its own, so the build folder's
# install_manifest.txt (what `make uninstall` removes) still lists the last real install.
run("install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component Development)
foreach(file ${LIBDIR}/libtavik.a ${LIBDIR}/cmake/Tavik/TavikConfig.cmake
             ${LIBDIR}/cmake/Tavik/TavikConfigVersion.cmake ${LIBDIR}/cmake/Tavik/TavikTargets.cmake
             ${LIBDIR}/pkgconfig/tavik.pc include/tavik/parsing/parser.h
             include/tavik/parsing/parser_tokens.h)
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

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags tavik RESULT_VARIABLE status
                OUTPUT_VARIABLE cflags ERROR_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${PKG_CONFIG} --libs tavik RESULT_VARIABLE libs_status
                OUTPUT_VARIABLE libs ERROR_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT libs_status EQUAL 0)
  message(FATAL_ERROR "pkg-config tavik failed:\n${cflags}\n${libs}")
endif()
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
run("building the pkg-config consumer" ${CXX} -std=c++20 ${flags} ${cflags}
    ${WORK}/src/typer.cpp -o ${WORK}/typer_pc ${libs})

# Every installed header, named as users name it, with the package's flags alone.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/tavik/*.h)
list(LENGTH headers count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} headers installed")
endif()
set(unit "")
foreach(header ${headers})
  string(APPEND unit "#include <${header}>\n")
endforeach()
file(WRITE ${WORK}/all_headers.cpp "${unit}")
run("compiling the ${count} installed headers" ${CXX} -std=c++20 -fsyntax-only ${cflags}
    ${WORK}/all_headers.cpp)

# Both programs: the signature of a unit that types, the report of one that does not.
file(READ ${SOURCE}/sample.expected signature)
file(READ ${SOURCE}/ill_typed.expected report)
foreach(typer ${WORK}/cmake/typer ${WORK}/typer_pc)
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
# What it installed is large (the library with its line tables, two programs linking it); kept
# only when a check fails.
file(REMOVE_RECURSE ${WORK})
message(STATUS "The installed package builds both consumers; ${count} headers compile")
