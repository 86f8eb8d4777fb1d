# Installation of kesp: the executables kesp and kesp-check, their man pages,
# the documents with the editor snippets for kesp-check, the YAML library with
# its headers, and a CMake package so that other projects can
#   find_package(kesp)
# and use kesp::yaml, kesp::kesp and kesp_generate(). Included from the top
# CMakeLists.txt once the targets exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The same names inside this build as in an installed package, so a project
# that adds kesp as a subdirectory writes the same code as one that finds it.
add_library(kesp::yaml ALIAS kesp_yaml)
add_executable(kesp::kesp ALIAS kesp)
add_executable(kesp::kesp-check ALIAS kesp-check)
include(${CMAKE_CURRENT_LIST_DIR}/kespGenerate.cmake)

# kesp_yaml names its headers by the source folder; installed, the same
# `#include "yaml/yaml.h"` has to find them under the include directory.
get_target_property(_kesp_yaml_includes kesp_yaml INTERFACE_INCLUDE_DIRECTORIES)
set(_kesp_yaml_build_includes "")
foreach(dir IN LISTS _kesp_yaml_includes)
  list(APPEND _kesp_yaml_build_includes "$<BUILD_INTERFACE:${dir}>")
endforeach()
set_property(TARGET kesp_yaml PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             ${_kesp_yaml_build_includes} "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
# The warning flags are a private matter of this build; an installed static
# library must not ask its users for a target they do not have.
get_target_property(_kesp_yaml_links kesp_yaml INTERFACE_LINK_LIBRARIES)
if(_kesp_yaml_links)
  string(REPLACE "$<LINK_ONLY:kesp_warnings>" "$<BUILD_INTERFACE:$<LINK_ONLY:kesp_warnings>>"
         _kesp_yaml_links "${_kesp_yaml_links}")
  set_property(TARGET kesp_yaml PROPERTY INTERFACE_LINK_LIBRARIES "${_kesp_yaml_links}")
endif()
# The headers use C++20 (std::span), so users compile with it too.
target_compile_features(kesp_yaml PUBLIC cxx_std_20)
set_target_properties(kesp_yaml PROPERTIES EXPORT_NAME yaml)
set_target_properties(kesp PROPERTIES EXPORT_NAME kesp)

install(TARGETS kesp kesp-check kesp_yaml EXPORT kespTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
file(GLOB _kesp_yaml_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/yaml/*.h)
install(FILES ${_kesp_yaml_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/yaml)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kesp.1 ${PROJECT_SOURCE_DIR}/docs/kesp-check.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB _kesp_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_kesp_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# kesp-check in vim and VS Code (docs/check.md shows them).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/editors)

set(KESP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kesp)
install(EXPORT kespTargets NAMESPACE kesp:: DESTINATION ${KESP_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kespConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/kespConfig.cmake
                              INSTALL_DESTINATION ${KESP_CMAKE_DIR})
# Before 1.0 a new minor version may change the library's interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kespConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kespConfig.cmake ${PROJECT_BINARY_DIR}/kespConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/kespGenerate.cmake
        DESTINATION ${KESP_CMAKE_DIR})
