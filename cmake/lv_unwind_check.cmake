# cmake -DREADELF=<readelf> -DPROGRAM=<file> -P lv_unwind_check.cmake
#
# Fails when a stretch of the program's code has unwind info that an
# exception cannot find. The unwinder looks a return address up in a table of
# one entry per starting address; a function part of length zero that starts
# where another part starts (g++ leaves such an empty cold half behind when
# it splits a function) can take that entry, and an exception that then
# passes through the other part aborts the program instead of reaching its
# handler.
if(NOT EXISTS ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} is not built")
endif()
execute_process(COMMAND ${READELF} --debug-dump=frames ${PROGRAM}
                COMMAND grep " FDE "
                OUTPUT_VARIABLE fdes RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 AND NOT rc EQUAL 1)
  message(FATAL_ERROR "cannot read the unwind info of ${PROGRAM}")
endif()
string(REGEX MATCHALL "pc=[0-9a-f]+\\.\\.[0-9a-f]+" ranges "${fdes}")
list(LENGTH ranges count)
if(count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} has no unwind info")
endif()
set(empty "")
set(full "")
foreach(r IN LISTS ranges)
  string(REGEX REPLACE "pc=([0-9a-f]+)\\.\\.([0-9a-f]+)" "\\1;\\2" ends "${r}")
  list(GET ends 0 first)
  list(GET ends 1 last)
  if(first STREQUAL last)
    list(APPEND empty ${first})
  else()
    list(APPEND full ${first})
  endif()
endforeach()
set(hidden "")
foreach(a IN LISTS empty)
  if(a IN_LIST full)
    list(APPEND hidden 0x${a})
  endif()
endforeach()
if(hidden)
  list(JOIN hidden " " hidden)
  message(FATAL_ERROR "${PROGRAM}: the code at ${hidden} shares its start with an empty part of "
                      "another function; an exception through it may find no unwind info")
endif()
message(STATUS "${count} unwind entries, none hidden")
