# Fails when a program's --help names a flag its manual page does not: the page is written by
# hand and must follow the program.
#   cmake -DPROGRAM=<binary> -DPAGE=<troff file> -P check_man_flags.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited ${status}")
endif()
file(READ ${PAGE} page)
# troff writes a hyphen in a flag as \-
string(REPLACE "\\-" "-" page "${page}")
string(REGEX MATCHALL "--[a-z][a-z-]*" flags "${help}")
list(REMOVE_DUPLICATES flags)
set(missing "")
foreach(flag ${flags})
  string(FIND "${page}" "${flag}" at)
  if(at EQUAL -1)
    list(APPEND missing ${flag})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" " " missing "${missing}")
  message(FATAL_ERROR "${PAGE} lacks ${missing}, which ${PROGRAM} --help names")
endif()
