# SPDX-License-Identifier: MIT
# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE): the .deb's
# files go under /usr, the .tar.gz's straight under its top folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
# The .deb: what cmake --install puts in place, but with the man pages and
# the Debian files of the component debian (kespPackage.cmake).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_KESP_DEB_PROJECTS)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_KESP_DEB_PROJECTS}")
endif()
