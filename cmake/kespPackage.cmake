# SPDX-License-Identifier: MIT
# cpack, run in a build folder after the build: a Debian package and a
# .tar.gz of everything cmake --install puts in place. kesp and kesp-check
# link the C++ runtime statically (src/CMakeLists.txt), so the C library
# is all they need at run time; .ci/package checks that the .deb says so
# and that its contents run an example.
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME kesp)
set(CPACK_PACKAGE_VENDOR "the kesp developers")
set(CPACK_PACKAGE_CONTACT "the kesp developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "kesp turns structured data written in a small subset of YAML into lines of text\n"
    "with transforms, and runs programs written in YAML. kesp-check reports each\n"
    "problem of kesp's documents at its line and column. Also holds kesp's YAML\n"
    "library for C++ (static, with kesp.pc and a CMake package).")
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

include(CPack)
