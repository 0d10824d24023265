# cmake -DGROFF=... -DSOURCE_DIR=... -DOUTPUT_DIR=... -DVERSION=... -P windows_texts.cmake
# Writes OUTPUT_DIR/vostrel.txt, the Windows manual page as plain text, and
# OUTPUT_DIR/LICENSE.txt, the terms of packaging/copyright, both with CR LF.

function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${path}" "${text}")
endfunction()

# -Tascii with -c (no escape sequences), -b and -u (no overstrikes for bold
# or underline): text that any viewer shows as it is.
execute_process(
  COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${SOURCE_DIR}/docs/vostrel-windows.1"
  OUTPUT_VARIABLE manual ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on docs/vostrel-windows.1: status ${status}\n${warnings}")
endif()
# grotty still overstrikes a bullet ("+", backspace, "o"): a star stands for
# it, and any other overstrike keeps its last character, as col -b does.
string(ASCII 8 backspace)
string(REPLACE "+${backspace}o" "*" manual "${manual}")
string(REGEX REPLACE "[^\n]${backspace}" "" manual "${manual}")
write_crlf("${OUTPUT_DIR}/vostrel.txt" "${manual}")

# The copyright file (Debian's machine-readable format): its Copyright field
# and the text of its License field, whose continuation lines start with a
# blank and whose lone "." stands for an empty line.
file(STRINGS "${SOURCE_DIR}/packaging/copyright" lines)
set(holder "")
set(licence "")
set(in_licence FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright: (.*)$")
    set(holder "${CMAKE_MATCH_1}")
    set(in_licence FALSE)
  elseif(line MATCHES "^License: (.*)$")
    set(licence "License: ${CMAKE_MATCH_1}\n\n")
    set(in_licence TRUE)
  elseif(in_licence AND line MATCHES "^ \\.$")
    string(APPEND licence "\n")
  elseif(in_licence AND line MATCHES "^ (.*)$")
    string(APPEND licence "${CMAKE_MATCH_1}\n")
  else()
    set(in_licence FALSE)
  endif()
endforeach()
if(holder STREQUAL "" OR licence STREQUAL "")
  message(FATAL_ERROR "packaging/copyright has no Copyright or License field")
endif()
write_crlf("${OUTPUT_DIR}/LICENSE.txt" "Vostrel ${VERSION}\nCopyright ${holder}\n\n${licence}")
