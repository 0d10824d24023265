# Run by CPack after the install into its staging tree, before the .deb is
# made: gives the tree what Debian's policy asks of a package beyond the
# install rules: a program stripped as Debian strips one, a compressed manual
# page, the copyright file and the changelog in /usr/share/doc/vostrel, and
# the hook's cron line (off until the sysop enables it) and log rotation in
# /etc, both conffiles (packaging/conffiles).
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${root}/usr/share/doc/vostrel")
set(source "@CMAKE_CURRENT_SOURCE_DIR@/packaging")

# gzip -9n: best compression, and no name or time stamp in the header, so
# the package is the same whenever it is built.
function(gzip_into from to)
  execute_process(COMMAND gzip -9nc "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${from} failed: ${status}")
  endif()
  file(CHMOD "${to}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# CPack's strip leaves the compiler's notes, which a package does not carry.
execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
                        "${root}/usr/bin/vostrel" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip of usr/bin/vostrel failed: ${status}")
endif()

file(GLOB pages "${root}/usr/share/man/man*/*.[0-9]")
foreach(page ${pages})
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${source}/copyright" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_into("${source}/changelog.Debian" "${doc}/changelog.Debian.gz")

foreach(pair "cron.d;cron.d" "logrotate;logrotate.d")
  list(GET pair 0 from)
  list(GET pair 1 dir)
  file(MAKE_DIRECTORY "${root}/etc/${dir}")
  file(COPY_FILE "${source}/${from}" "${root}/etc/${dir}/vostrel")
  file(CHMOD "${root}/etc/${dir}/vostrel" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
