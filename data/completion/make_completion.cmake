# Writes the bash completion of revenna-carve from the built program: the
# options its --help names and the words -t takes (--list-types), so that
# neither list is kept by hand a second time.
#   cmake -DCARVE=<program> -DTEMPLATE=<.bash.in> -DOUTPUT=<file> -P make_completion.cmake
execute_process(COMMAND ${CARVE} --list-types OUTPUT_VARIABLE types RESULT_VARIABLE types_rc)
execute_process(COMMAND ${CARVE} --help OUTPUT_VARIABLE help RESULT_VARIABLE help_rc)
if(NOT types_rc EQUAL 0 OR NOT help_rc EQUAL 0 OR types STREQUAL "")
  message(FATAL_ERROR "${CARVE} gave no --list-types or --help")
endif()
string(STRIP "${types}" types)
string(REPLACE "\n" " " CARVE_TYPES "${types}")
# An option stands after a space, a bracket or a line start: "-t", "--types",
# "[--list". Brackets go first: a CMake list does not split inside them.
string(REGEX REPLACE "[][|]" " " help "${help}")
string(REGEX MATCHALL "(^|[ \n])--?[a-zA-Z][-a-zA-Z]*" found "${help}")
set(options)
foreach(word ${found})
  string(STRIP "${word}" word)
  list(APPEND options ${word})
endforeach()
list(REMOVE_DUPLICATES options)
list(SORT options)
string(REPLACE ";" " " CARVE_OPTIONS "${options}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
