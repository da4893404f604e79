# Writes the man page's per-command part from the program's own help: every command that
# `quarn --help` lists under "Commands:", with what `quarn help COMMAND` says of it, appended
# to the COMMANDS section that help2man makes of that list.
# Usage: cmake -DQUARN=path/to/quarn -DOUTPUT=file.h2m -P man_commands.cmake
execute_process(COMMAND ${QUARN} --help OUTPUT_VARIABLE general RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${QUARN} --help failed")
endif()
string(REGEX MATCH "\nCommands:\n(.*)\n\nOptions:" list "${general}")
string(REGEX MATCHALL "\n  [a-z]+" names "\n${CMAKE_MATCH_1}")
set(text "[>COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${QUARN} help ${name} OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${QUARN} help ${name} failed")
  endif()
  # Verbatim in roff: a backslash is written \e, and a line must not begin with a control character.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"quarn ${name}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
