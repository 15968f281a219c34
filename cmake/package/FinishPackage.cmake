# CPack's post-build step for the DEB package: the package is unpacked and
# made again with dpkg-deb,
# - without the ldconfig calls: CPack gives a package whose libraries lie
#   below /usr/lib a postinst and a postrm that run ldconfig. Ours lie in
#   the private program folder, which the dynamic linker's cache never holds
#   (the programs find them through RUNPATH $ORIGIN): the calls would only
#   rebuild the system's cache for nothing. So the package has no
#   maintainer scripts at all; anything else in a script stops the build.
# - reproducibly: every file and folder (and the archive's members) carries
#   the time the build stands for, CPACK_TAMBERLO_SOURCE_DATE_EPOCH
#   (cmake/SourceDateEpoch.cmake), instead of the time it was made or
#   copied; dpkg-deb orders the files by name and owns them by root. Two
#   builds of one commit give the same bytes.
# - with an Installed-Size counted from the files alone, as dpkg-gencontrol
#   counts it (each file's size in KiB rounded up, one for every other
#   entry, a file of several names once): CPack's own figure follows the
#   file system it made the package on (a folder's size on a disk is not
#   its size in a tmpfs), so the same tree gave other bytes elsewhere.
if(NOT CPACK_TAMBERLO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no time for the package's files (CPACK_TAMBERLO_SOURCE_DATE_EPOCH)")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TAMBERLO_SOURCE_DATE_EPOCH})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/finished")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
  foreach(script postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    file(READ "${tree}/DEBIAN/${script}" text)
    string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|[ \t\n]" ""
           rest "${text}")
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "the package's ${script} does more than call ldconfig:\n${text}")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
  execute_process(
    COMMAND find "${tree}" -mindepth 1 -path "${tree}/DEBIAN" -prune -o -printf "%i %y %s\n"
    OUTPUT_VARIABLE entries RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot list the package's files")
  endif()
  set(kib 0)
  set(seen "")
  string(REPLACE "\n" ";" entries "${entries}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^([0-9]+) (.) ([0-9]+)$")
      continue()
    endif()
    set(inode ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 STREQUAL "f")
      if(inode IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${inode})
      math(EXPR kib "${kib} + (${CMAKE_MATCH_3} + 1023) / 1024")
    else()
      math(EXPR kib "${kib} + 1")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  if(NOT control MATCHES "\nInstalled-Size: ${kib}\n")
    message(FATAL_ERROR "the package's control file names no Installed-Size")
  endif()
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND find "${tree}" -exec touch -h -d @${CPACK_TAMBERLO_SOURCE_DATE_EPOCH} {} +
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot set the times of the package's files")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make ${package} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
