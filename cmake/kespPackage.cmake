# SPDX-License-Identifier: MIT
# cpack, run in a build folder after the build: a Debian package and a
# .tar.gz of everything cmake --install puts in place. kesp and kesp-check
# link the C++ runtime statically (src/CMakeLists.txt), so the C library
# is all they need at run time; .ci/package checks that the .deb says so
# and that its contents run an example.
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME kesp)
set(CPACK_PACKAGE_VENDOR "the kesp developers")
# The .deb's Maintainer field, "Name <address>": the project's own address.
set(CPACK_PACKAGE_CONTACT "the kesp developers <maintainers@users.noreply.c-seed-beef3ee1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "kesp turns structured data written in a small subset of YAML into lines of text\n"
    "with transforms, and runs programs written in YAML. kesp-check reports each\n"
    "problem of kesp's documents at its line and column. Also holds kesp's YAML\n"
    "library for C++ (static, with kesp.pc and a CMake package).")
if(TARGET kesp-lsp)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\nkesp-lsp, a language server, shows the same findings in editors as you type.")
endif()
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

# The .deb installs under /usr, as a distribution's packages do; the
# .tar.gz unpacks to a folder that can be used as a prefix (kespCPack.cmake
# is read by cpack for each generator).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/kespCPack.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev) works out the libc6 version from the
# binaries; without it the package asks for the glibc of the build machine,
# which is never less than they need.
find_program(KESP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KESP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE _kesp_glibc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX MATCH "[0-9]+\\.[0-9]+" _kesp_glibc "${_kesp_glibc}")
  if(_kesp_glibc)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${_kesp_glibc})")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  endif()
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# What Debian asks of a package beyond what cmake --install puts in place:
# the man pages compressed, the licence as a machine-readable copyright
# file and the changelog compressed, in the component debian, which only
# the .deb installs (kespCPack.cmake), instead of the plain man pages.
# Compressed with gzip -9n, without name and time, so that the same sources
# make the same bytes.
find_program(KESP_GZIP gzip)
if(KESP_GZIP)
  # kesp_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed, rewritten only
  # when its bytes change.
  function(kesp_gzip source output)
    execute_process(COMMAND ${KESP_GZIP} -9n -c ${source} OUTPUT_FILE ${output}.new
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "gzip -9n ${source} failed: ${result}")
    endif()
    configure_file(${output}.new ${output} COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()

  set(_kesp_debian ${PROJECT_BINARY_DIR}/debian)
  file(MAKE_DIRECTORY ${_kesp_debian})
  foreach(page ${KESP_MAN_PAGES})
    kesp_gzip(${PROJECT_BINARY_DIR}/man/${page} ${_kesp_debian}/${page}.gz)
    install(FILES ${_kesp_debian}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT debian EXCLUDE_FROM_ALL)
  endforeach()
  kesp_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_kesp_debian}/changelog.gz)

  # The copyright file in Debian's format 1.0, with LICENSE's holder and
  # text (MIT is the licence Debian names Expat): the text's lines indented
  # by one space, its empty lines as " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _kesp_holder REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
  string(REGEX REPLACE "^Copyright \\(c\\) " "" _kesp_holder "${_kesp_holder}")
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE _kesp_license)
  string(FIND "${_kesp_license}" "Permission is hereby granted" _kesp_at)
  string(SUBSTRING "${_kesp_license}" ${_kesp_at} -1 _kesp_license)
  string(STRIP "${_kesp_license}" _kesp_license)
  string(REPLACE "\n\n" "\n.\n" _kesp_license "${_kesp_license}")
  string(REPLACE "\n" "\n " _kesp_license " ${_kesp_license}")
  file(WRITE ${_kesp_debian}/copyright.new
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${_kesp_holder}\n"
       "License: Expat\n"
       "\n"
       "License: Expat\n"
       "${_kesp_license}\n")
  configure_file(${_kesp_debian}/copyright.new ${_kesp_debian}/copyright COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${_kesp_debian}/copyright ${_kesp_debian}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  # For kespCPack.cmake: the .deb installs the default component (every
  # install rule that names none) and this one, and leaves out the plain man
  # pages; a rule given a component of its own must be added here.
  set(CPACK_KESP_DEB_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                              "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
else()
  message(WARNING "gzip was not found: the .deb gets plain man pages and no copyright file or changelog.gz")
endif()

include(CPack)
