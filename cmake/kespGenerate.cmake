# SPDX-License-Identifier: MIT
# kesp_generate(OUTPUT file SOURCE data.yaml TRANSFORM gen.kes
#               [CHECK OFF|WARN|ERROR])
#
# Adds a build step that runs `kesp SOURCE TRANSFORM` and writes its output
# to OUTPUT. A relative SOURCE or TRANSFORM is taken from the current source
# directory, a relative OUTPUT from the current binary directory. The step
# runs again when the source, the transform, kesp, kesp-check (unless OFF)
# or the mode changes. kesp writes into OUTPUT.tmp, which replaces OUTPUT
# only when the step succeeds: a failed step fails the build and leaves the
# previous OUTPUT, or none, in place, and no OUTPUT.tmp.
#
# After every kesp run, kesp-check runs on the same files and writes its
# findings (FILE:LINE:COL: warning|error: ...) to the build log. CHECK says
# what they do to the step; without it the call takes the variable
# KESP_CHECK (a cache variable, WARN unless set):
#   OFF    kesp-check is never run, and the step does not depend on it.
#   WARN   the findings are shown; the step succeeds when kesp succeeds.
#   ERROR  the step fails as well when kesp-check exits with non-zero (1: it
#          found a warning or an error), and OUTPUT is not replaced.
# When kesp itself fails the step fails in every mode, and in WARN and ERROR
# kesp-check's findings follow kesp's message, so the log shows the line and
# column of the problem.
# kesp-check is the target kesp::kesp-check, which the installed package and
# kesp's own build define beside kesp::kesp. Without it WARN runs kesp alone
# (configuring says so once), and ERROR is a configure error.
# Add OUTPUT to a target's sources (or to a custom target) to have it built.
set(KESP_CHECK WARN CACHE STRING
    "What kesp-check's findings do to a kesp_generate step: OFF, WARN or ERROR")
set_property(CACHE KESP_CHECK PROPERTY STRINGS OFF WARN ERROR)

function(_kesp_check_mode value what)
  if(NOT value MATCHES "^(OFF|WARN|ERROR)$")
    message(FATAL_ERROR "${what} is '${value}': the valid values are OFF, WARN and ERROR")
  endif()
endfunction()
_kesp_check_mode("${KESP_CHECK}" "KESP_CHECK")

function(kesp_generate)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;SOURCE;TRANSFORM;CHECK" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kesp_generate: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required IN ITEMS OUTPUT SOURCE TRANSFORM)
    if(NOT arg_${required})
      message(FATAL_ERROR "kesp_generate: ${required} is required")
    endif()
  endforeach()
  if("CHECK" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "kesp_generate: CHECK needs a value: OFF, WARN or ERROR")
  endif()
  if(DEFINED arg_CHECK)
    set(mode "${arg_CHECK}")
    _kesp_check_mode("${mode}" "kesp_generate: CHECK")
  else()
    set(mode "${KESP_CHECK}")
    _kesp_check_mode("${mode}" "kesp_generate: KESP_CHECK")
  endif()

  cmake_path(ABSOLUTE_PATH arg_SOURCE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE source)
  cmake_path(ABSOLUTE_PATH arg_TRANSFORM BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
             OUTPUT_VARIABLE transform)
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE
             OUTPUT_VARIABLE output)
  cmake_path(GET output PARENT_PATH output_dir)
  file(MAKE_DIRECTORY ${output_dir})

  # Inside kesp's own build kesp::kesp and kesp::kesp-check are aliases;
  # depending on the real targets makes the build compile them before it
  # runs them.
  get_target_property(kesp_target kesp::kesp ALIASED_TARGET)
  if(NOT kesp_target)
    set(kesp_target kesp::kesp)
  endif()
  set(check_target "")
  if(NOT mode STREQUAL "OFF")
    if(TARGET kesp::kesp-check)
      get_target_property(check_target kesp::kesp-check ALIASED_TARGET)
      if(NOT check_target)
        set(check_target kesp::kesp-check)
      endif()
    elseif(mode STREQUAL "ERROR")
      message(FATAL_ERROR "kesp_generate(OUTPUT ${arg_OUTPUT}): CHECK ERROR needs kesp-check, and "
                          "kesp::kesp-check is not a target here. Install kesp-check with kesp, "
                          "or use CHECK WARN (kesp alone) or CHECK OFF.")
    else()
      get_property(told GLOBAL PROPERTY _kesp_generate_told_no_check)
      if(NOT told)
        message(STATUS "kesp_generate: kesp::kesp-check is not a target here, so the "
                       "generating steps run kesp alone, without kesp-check")
        set_property(GLOBAL PROPERTY _kesp_generate_told_no_check TRUE)
      endif()
    endif()
  endif()

  # The script gets kesp ($1), the source ($2), the transform ($3), the
  # output ($4) and kesp-check ($5) as positional parameters, never as part
  # of its text, so spaces and quotes in the names are harmless. It has no
  # ";" (CMake would split the argument there), so its parts are joined with
  # && and ||, which sh groups from the left: "A || B && C && D" is
  # "((A || B) && C) && D".
  #   A: kesp writes OUTPUT.tmp.
  #   B: only when kesp failed: remove OUTPUT.tmp, run kesp-check for the
  #      places (its exit code does not matter here) and yield 1, which
  #      skips C and D.
  #   C: kesp-check. In WARN its exit code is ignored; in ERROR a non-zero
  #      one removes OUTPUT.tmp, says why and yields 1, which skips D.
  #   D: OUTPUT.tmp replaces OUTPUT.
  set(run [["$1" "$2" "$3" > "$4.tmp"]])
  set(replace [[mv -f "$4.tmp" "$4"]])
  if(check_target)
    set(after_failure [[( rm -f "$4.tmp" && ( "$5" "$2" "$3" >&2 || true ) && exit 1 )]])
    if(mode STREQUAL "ERROR")
      set(refuse [[rm -f "$4.tmp" && printf 'kesp_generate: %s not written: kesp-check reported a problem (CHECK ERROR)\n' "$4" >&2 && exit 1]])
      set(check "( \"$5\" \"$2\" \"$3\" >&2 || ( ${refuse} ) )")
    else()
      set(check [[( "$5" "$2" "$3" >&2 || true )]])
    endif()
    set(script "${run} || ${after_failure} && ${check} && ${replace}")
    set(check_command $<TARGET_FILE:${check_target}>)
  else()
    set(script "${run} || ( rm -f \"$4.tmp\" && exit 1 ) && ${replace}")
    set(check_command "")
  endif()
  cmake_path(RELATIVE_PATH output BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE shown)
  if(check_target)
    set(comment "Generating ${shown} with kesp, checked by kesp-check (${mode})")
  else()
    set(comment "Generating ${shown} with kesp")
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c ${script} kesp_generate $<TARGET_FILE:${kesp_target}> ${source} ${transform} ${output}
            ${check_command}
    DEPENDS ${source} ${transform} ${kesp_target} ${check_target}
    COMMENT ${comment}
    VERBATIM)
endfunction()
