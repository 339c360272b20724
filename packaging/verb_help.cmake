# Writes OUTPUT, a help2man include file whose VERBS section holds each verb's --help as it is,
# so that the manual page tells every option that the tool knows.
#   cmake -DTOOL=path/to/xbmtool -DOUTPUT=verbs.h2m -P verb_help.cmake
set(text "[VERBS]\n")
foreach(verb info convert show)
  execute_process(COMMAND ${TOOL} ${verb} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${verb} --help failed: ${status}")
  endif()
  # roff: a backslash is \e, and a line may not begin with a period or an apostrophe.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"xbmtool ${verb}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
