# Copies the lines of a script between "/* ==== NAME begin ==== */" and
# "/* ==== NAME end ==== */" into a file of their own, so that a part of a
# display script can be compiled alone (its tests and fuzz targets).
#   cmake -DIN=<script> -DOUT=<file> -DNAME=<section name> -P tools/script_section.cmake
foreach(v IN ITEMS IN OUT NAME)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()
file(READ ${IN} text)
set(begin "/* ==== ${NAME} begin ==== */")
set(end "/* ==== ${NAME} end ==== */")
string(FIND "${text}" "${begin}" from)
string(FIND "${text}" "${end}" to)
if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
  message(FATAL_ERROR "${IN}: no section ${NAME}")
endif()
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${text}" ${from} ${length} section)
# Line numbers of diagnostics point into the script.
string(SUBSTRING "${text}" 0 ${from} before)
string(REGEX MATCHALL "\n" newlines "${before}")
list(LENGTH newlines line)
math(EXPR line "${line} + 1")
file(WRITE ${OUT}.tmp "#line ${line} \"${IN}\"\n${section}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
