# CPack's post-build step for the DEB package: CPack gives a package whose
# libraries lie below /usr/lib a postinst and a postrm that run ldconfig.
# Ours lie in the private program folder, which the dynamic linker's cache
# never holds (the programs find them through RUNPATH $ORIGIN): the calls
# would only rebuild the system's cache for nothing. The package is made
# again without those two scripts, so it has no maintainer scripts at all;
# anything else in a script stops the build.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig")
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
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make ${package} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
