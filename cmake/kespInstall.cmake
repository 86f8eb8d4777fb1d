# SPDX-License-Identifier: MIT
# Installation of kesp: the executables kesp, kesp-check and (where it is
# built) kesp-lsp, their man pages and bash completion, the documents with
# the licence and the editor set-ups,
# the YAML library with its headers and kesp.pc, and a CMake package so that
# other projects can
#   find_package(kesp)
# and use kesp::yaml, kesp::kesp, kesp::kesp-check and kesp_generate().
# Included from the top CMakeLists.txt once the targets exist. The kesp::
# names, kesp_generate and the files made for installation are there in
# every build; the install rules only with KESP_INSTALL, which is OFF where
# kesp is a parent project's subdirectory unless the parent sets it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The same names inside this build as in an installed package, so a project
# that adds kesp as a subdirectory writes the same code as one that finds it.
add_library(kesp::yaml ALIAS kesp_yaml)
add_executable(kesp::kesp ALIAS kesp)
add_executable(kesp::kesp-check ALIAS kesp-check)
include(${CMAKE_CURRENT_LIST_DIR}/kespGenerate.cmake)

# In this build kesp_yaml's headers are found under src/; installed, under
# the include directory, where all of them are in kesp/ (see below).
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

# Installed, every header is under include/kesp/, so a user's include path
# gains no folder with a name as common as yaml/: the library's headers go
# to kesp/yaml/, and in the copies installed their `#include "yaml/..."`
# lines say "kesp/yaml/...". Written through a copy so that a header's time
# changes only with its text.
file(GLOB _kesp_yaml_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/yaml/*.h)
set(_kesp_installed_headers "")
foreach(header IN LISTS _kesp_yaml_headers)
  get_filename_component(_kesp_header_name ${header} NAME)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} _kesp_header)
  string(REPLACE "#include \"yaml/" "#include \"kesp/yaml/" _kesp_header "${_kesp_header}")
  set(_kesp_header_copy ${PROJECT_BINARY_DIR}/installed-headers/kesp/yaml/${_kesp_header_name})
  file(WRITE ${_kesp_header_copy}.new "${_kesp_header}")
  configure_file(${_kesp_header_copy}.new ${_kesp_header_copy} COPYONLY)
  list(APPEND _kesp_installed_headers ${_kesp_header_copy})
endforeach()
# `#include <kesp/yaml.h>`: both levels of the library in one header named
# by the project, in the build tree as in the installed one. Its includes
# are found beside it when installed (kesp/yaml/) and through src/ here.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include/kesp/yaml.h
     CONTENT [=[
// SPDX-License-Identifier: MIT
// kesp's YAML library: documents and nodes, describe and Fields, and the
// tree, reader and writer below them.
#pragma once

#if __cplusplus < 202002L
#error "kesp's YAML library needs C++20: compile with -std=c++20"
#endif

#include "yaml/yaml.h"
#include "yaml/fields.h"
]=] @ONLY)

# The man pages carry the project's version in their title line; the copies
# installed are made from docs/ with it filled in.
set(_kesp_man_pages "")
# kesp-lsp's page only where kesp-lsp is built (with nlohmann/json).
set(KESP_MAN_PAGES kesp.1 kesp-check.1)
if(TARGET kesp-lsp)
  list(APPEND KESP_MAN_PAGES kesp-lsp.1)
endif()
foreach(page ${KESP_MAN_PAGES})
  set(_kesp_page_source ${PROJECT_SOURCE_DIR}/docs/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_kesp_page_source})
  file(READ ${_kesp_page_source} _kesp_page)
  string(REGEX REPLACE "(\\.TH [^\n]*\"kesp )[^\"]*\"" "\\1${PROJECT_VERSION}\"" _kesp_page "${_kesp_page}")
  # Written through a copy so that the page's time changes only with its text.
  file(WRITE ${PROJECT_BINARY_DIR}/man/${page}.new "${_kesp_page}")
  configure_file(${PROJECT_BINARY_DIR}/man/${page}.new ${PROJECT_BINARY_DIR}/man/${page} COPYONLY)
  list(APPEND _kesp_man_pages ${PROJECT_BINARY_DIR}/man/${page})
endforeach()

# pkg-config: kesp.pc finds the prefix from its own place, so it is right
# for any --prefix given to cmake --install and inside the packages.
file(RELATIVE_PATH KESP_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kesp.pc.in ${PROJECT_BINARY_DIR}/kesp.pc @ONLY)

set(KESP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kesp)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kespConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/kespConfig.cmake
                              INSTALL_DESTINATION ${KESP_CMAKE_DIR})
# Before 1.0 a new minor version may change the library's interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kespConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)

# Everything above is needed in the build; what follows only installs.
if(NOT KESP_INSTALL)
  return()
endif()

install(TARGETS kesp kesp-check kesp_yaml EXPORT kespTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The language server beside them; an editor starts it, no CMake user
# links it, so it is not in the package's targets.
if(TARGET kesp-lsp)
  install(TARGETS kesp-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${_kesp_installed_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kesp/yaml)
install(FILES ${PROJECT_BINARY_DIR}/include/kesp/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kesp)
install(FILES ${PROJECT_BINARY_DIR}/include/kesp/yaml.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kesp)
# The man pages are their own component, so that the .deb can carry
# compressed copies instead (kespPackage.cmake).
install(FILES ${_kesp_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)

# The documents keep the source tree's folders under share/doc/kesp/, so
# the links between them (README.md to docs/..., docs/ to each other) work
# where they are installed too.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB _kesp_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${_kesp_docs} ${_kesp_man_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Highlighting and kesp-check for vim and VS Code (editors/README.md).
# The VS Code extension's node_modules, where npm ci put them in the tree,
# are the user's to install, not documents.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/editors
        PATTERN node_modules EXCLUDE)
# The vim files also where vim looks for them: Debian's vim has
# /usr/share/vim/vimfiles on its runtime path, so with the .deb (or an
# install to /usr) the highlighting and :make work without copying.
foreach(folder ftdetect syntax)
  install(FILES ${PROJECT_SOURCE_DIR}/editors/vim/${folder}/kesp.vim
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/${folder})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/editors/vim/kesp-check.vim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/plugin)
# The examples that README.md and docs/ name, beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Bash loads a command's completion from a file of the command's name.
foreach(command kesp kesp-check)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/kesp.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()

install(FILES ${PROJECT_BINARY_DIR}/kesp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(EXPORT kespTargets NAMESPACE kesp:: DESTINATION ${KESP_CMAKE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/kespConfig.cmake ${PROJECT_BINARY_DIR}/kespConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/kespGenerate.cmake
        DESTINATION ${KESP_CMAKE_DIR})
