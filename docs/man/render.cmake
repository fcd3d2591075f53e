# Renders one manual page:
#   cmake -Dscdoc=... -Dsource=X.1.scd -Dpage=X.1 -Dversion=V -Ddocdir=D -P render.cmake
# (scdoc reads stdin and writes stdout; the version and the installed guides'
# folder are filled in first).
file(READ ${source} text)
string(REPLACE "@VERSION@" "${version}" text "${text}")
string(REPLACE "@DOCDIR@" "${docdir}" text "${text}")
file(WRITE ${page}.scd "${text}")
execute_process(COMMAND ${scdoc} INPUT_FILE ${page}.scd OUTPUT_FILE ${page} RESULT_VARIABLE failed)
file(REMOVE ${page}.scd)
if(failed)
  file(REMOVE ${page})
  message(FATAL_ERROR "scdoc failed on ${source}")
endif()
