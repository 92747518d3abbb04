# SPDX-License-Identifier: MIT
# cmake -DSCDOC=... -DINPUT=page.scd -DOUTPUT=page -DVERSION=0.1.0 -P RunScdoc.cmake
# The page's @VERSION@ (in its .TH line) becomes VERSION first. After the
# .TH line, which turns hyphenation back on, it is turned off again: a
# command name or option split by a hyphen cannot be copied from the page.
cmake_minimum_required(VERSION 3.25)
configure_file("${INPUT}" "${OUTPUT}.scd" @ONLY)
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${result}")
endif()
file(READ "${OUTPUT}" page)
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
