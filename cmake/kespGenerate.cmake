# SPDX-License-Identifier: MIT
# kesp_generate(OUTPUT file SOURCE data.yaml TRANSFORM gen.kes)
#
# Adds a build step that runs `kesp SOURCE TRANSFORM` and writes its output
# to OUTPUT. A relative SOURCE or TRANSFORM is taken from the current source
# directory, a relative OUTPUT from the current binary directory. The step
# runs again when the source, the transform or kesp itself changes. kesp
# writes into OUTPUT.tmp, which replaces OUTPUT only when kesp succeeds: a
# failed run fails the build and leaves no half-written OUTPUT behind.
# When kesp fails, kesp-check runs on the same files, so the build log shows
# the line and column of each problem after kesp's own message.
# Add OUTPUT to a target's sources (or to a custom target) to have it built.
function(kesp_generate)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;SOURCE;TRANSFORM" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kesp_generate: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required IN ITEMS OUTPUT SOURCE TRANSFORM)
    if(NOT arg_${required})
      message(FATAL_ERROR "kesp_generate: ${required} is required")
    endif()
  endforeach()

  cmake_path(ABSOLUTE_PATH arg_SOURCE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE source)
  cmake_path(ABSOLUTE_PATH arg_TRANSFORM BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE transform)
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE
             OUTPUT_VARIABLE output)
  cmake_path(GET output PARENT_PATH output_dir)
  file(MAKE_DIRECTORY ${output_dir})

  # Inside kesp's own build kesp::kesp is an alias; depending on the real
  # target makes the build compile kesp before it runs it.
  get_target_property(kesp_target kesp::kesp ALIASED_TARGET)
  if(NOT kesp_target)
    set(kesp_target kesp::kesp)
  endif()

  # The file names reach the shell as positional parameters, never as part
  # of the script, so spaces and quotes in them are harmless. (No ";" in
  # the script: CMake would split the argument there.)
  # kesp-check's own exit code does not matter: the step fails either way.
  set(check_target "")
  if(TARGET kesp::kesp-check)
    get_target_property(check_target kesp::kesp-check ALIASED_TARGET)
    if(NOT check_target)
      set(check_target kesp::kesp-check)
    endif()
  endif()
  if(check_target)
    set(check_command $<TARGET_FILE:${check_target}>)
    set(script [["$1" "$2" "$3" > "$4.tmp" && mv -f "$4.tmp" "$4" || ( rm -f "$4.tmp" && ( "$5" "$2" "$3" >&2 || exit 1 ) && exit 1 )]])
  else()
    set(check_command "")
    set(script [["$1" "$2" "$3" > "$4.tmp" && mv -f "$4.tmp" "$4" || ( rm -f "$4.tmp" && exit 1 )]])
  endif()
  cmake_path(RELATIVE_PATH output BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE shown)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c ${script} kesp_generate $<TARGET_FILE:${kesp_target}> ${source} ${transform} ${output}
            ${check_command}
    DEPENDS ${source} ${transform} ${kesp_target} ${check_target}
    COMMENT "Generating ${shown} with kesp"
    VERBATIM)
endfunction()
