# kesp_generate(OUTPUT file SOURCE data.yaml TRANSFORM gen.kes)
#
# Adds a build step that runs `kesp SOURCE TRANSFORM` and writes its output
# to OUTPUT. A relative SOURCE or TRANSFORM is taken from the current source
# directory, a relative OUTPUT from the current binary directory. The step
# runs again when the source, the transform or kesp itself changes. kesp
# writes into OUTPUT.tmp, which replaces OUTPUT only when kesp succeeds: a
# failed run fails the build and leaves no half-written OUTPUT behind.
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
  set(script [["$1" "$2" "$3" > "$4.tmp" && mv -f "$4.tmp" "$4" || ( rm -f "$4.tmp" && exit 1 )]])
  cmake_path(RELATIVE_PATH output BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE shown)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c ${script} kesp_generate $<TARGET_FILE:${kesp_target}> ${source} ${transform} ${output}
    DEPENDS ${source} ${transform} ${kesp_target}
    COMMENT "Generating ${shown} with kesp"
    VERBATIM)
endfunction()
