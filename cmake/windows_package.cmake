# What the Windows zip holds, side by side at its top: vostrel.exe, the manual
# as plain text and the licence, both with CR LF line ends as Windows editors
# want them. `cpack -G ZIP` in the build directory makes
# vostrel-<version>-win64.zip (scripts/windows.sh does).
#
# The texts are made on the build machine: the Windows manual page
# (docs/vostrel-windows.1, which speaks of drives, Ctrl-C and %ERRORLEVEL%
# where docs/vostrel.1 speaks of Linux) rendered by groff without any
# overstriking, and the licence taken from the Debian copyright file, so the
# two packages carry the same terms.
find_program(VOSTREL_GROFF groff REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(windows_texts ${CMAKE_BINARY_DIR}/vostrel.txt ${CMAKE_BINARY_DIR}/LICENSE.txt)
add_custom_command(
  OUTPUT ${windows_texts}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${VOSTREL_GROFF} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
          -DOUTPUT_DIR=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_texts.cmake
  DEPENDS docs/vostrel-windows.1 packaging/copyright cmake/windows_texts.cmake
  COMMENT "The manual and the licence as Windows text")
add_custom_target(vostrel_windows_texts ALL DEPENDS ${windows_texts})

install(TARGETS vostrel RUNTIME DESTINATION .)
install(FILES ${windows_texts} DESTINATION .)
