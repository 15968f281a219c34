# The suite as users get it: CMake's install rules lay out one program folder
# (lib/tamberlo under the prefix) with every program, every library and
# module they load, the version file, the pictures and the player's guide
# side by side, as the
# programs expect (each finds the others, libOrvalle.so, Graphics/ and
# ver.dat in its own folder); commands on the PATH, desktop entries with
# their icons, the foot pedal's udev rule and the package's documents
# around it. CPack's DEB generator makes tamberlo-suite_<version>_<arch>.deb
# of it (`./build.sh package`, or `cpack -G DEB` in the release tree), with
# the dependencies dpkg-shlibdeps finds. Nothing of the build tree is
# referenced from the installed files: programs find our libraries through
# RUNPATH $ORIGIN, and the build's own RPATHs are dropped at install.
include(GNUInstallDirs)

set(TAMBERLO_PROGRAM_FOLDER lib/tamberlo)
# The foot pedal's rule goes where udev reads packaged rules.
set(TAMBERLO_UDEV_RULES_FOLDER /lib/udev/rules.d CACHE STRING "Where the package puts the foot pedal's udev rule")
# The release public key Carrowin trusts by default (a file holding the 64
# hexadecimal digits, docs/release-signing.md); none is shipped without it.
set(TAMBERLO_RELEASE_PUBLIC_KEY "" CACHE FILEPATH "Release public key installed as carrowin-release-key.pub")

# The programs a user (or the programs themselves) start, and the libraries
# they load: linked (Tobrell, Selmark, Gavinor), through the driver registry
# (Tessaly) or by path from the program folder (Orvalle).
set(tamberlo_programs Ostravel Pellucan Drennick Wendrow Quillop Hestler Lumbrot Carrowin
    tamberlo-sealkey tamberlo-record tamberlo-regsvr tamberlo-regset)
set(tamberlo_libraries Tobrell Tessaly Selmark Gavinor Ferrand Norbick Orvalle)
# The commands on the PATH: every program above but the driver tools, which
# the recorder's set-up uses from the program folder.
set(tamberlo_commands Ostravel Pellucan Drennick Wendrow Quillop Hestler Lumbrot Carrowin
    tamberlo-sealkey tamberlo-record)

# Every installed program and library finds its neighbours in its own folder.
set_target_properties(${tamberlo_programs} ${tamberlo_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${tamberlo_programs} ${tamberlo_libraries}
        RUNTIME DESTINATION ${TAMBERLO_PROGRAM_FOLDER}
        LIBRARY DESTINATION ${TAMBERLO_PROGRAM_FOLDER})
# The modules the programs load on first use (the sound and camera
# backends), beside the programs, where they look for them first.
get_property(tamberlo_modules GLOBAL PROPERTY TAMBERLO_MODULES)
install(TARGETS ${tamberlo_modules} LIBRARY DESTINATION ${TAMBERLO_PROGRAM_FOLDER})
# The legacy libraries are linked to the common library's debug name.
install(FILES $<TARGET_FILE_DIR:Selmark>/libSelmarkD.so DESTINATION ${TAMBERLO_PROGRAM_FOLDER})
install(FILES $<TARGET_FILE_DIR:tamberlo-record>/ver.dat
              ${PROJECT_SOURCE_DIR}/player/help/PellucanGuide.html
        DESTINATION ${TAMBERLO_PROGRAM_FOLDER})
# One Graphics folder serves every program: the artwork tool draws the same
# set into each program's folder of the build.
install(DIRECTORY ${PROJECT_BINARY_DIR}/recorder/app/Graphics DESTINATION ${TAMBERLO_PROGRAM_FOLDER}
        PATTERN .drawn EXCLUDE)
if(TAMBERLO_RELEASE_PUBLIC_KEY)
  install(FILES ${TAMBERLO_RELEASE_PUBLIC_KEY} DESTINATION ${TAMBERLO_PROGRAM_FOLDER}
          RENAME carrowin-release-key.pub)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/platform/input/70-tamberlo-foot-pedal.rules
        DESTINATION ${TAMBERLO_UDEV_RULES_FOLDER})

# Desktop entries and their icons (drawn by the artwork tool).
foreach(entry hestler recorder player sealer launcher)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/tamberlo-${entry}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_BINARY_DIR}/package/icons/tamberlo-${entry}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endforeach()
tamberlo_add_artwork(package_icons ${PROJECT_BINARY_DIR}/package/icons --icons)

# Every command on the PATH has its manual page, made from its help text at
# the build (tools/commandhelp); the last step below compresses them.
get_property(tamberlo_manual_pages GLOBAL PROPERTY TAMBERLO_MANUAL_PAGES)
foreach(command IN LISTS tamberlo_commands)
  if(NOT "${PROJECT_BINARY_DIR}/manual/${command}.1" IN_LIST tamberlo_manual_pages)
    message(FATAL_ERROR "the command ${command} has no help text (tamberlo_command_help)")
  endif()
endforeach()

# The package's documents: the copyright and a Debian changelog of this
# version, compressed as Debian wants them.
set(tamberlo_doc_folder ${CMAKE_INSTALL_DATADIR}/doc/tamberlo-suite)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright DESTINATION ${tamberlo_doc_folder})
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)

# The last steps, once every file is in place: the commands' links, the
# installed ELF files stripped as Debian's tools strip them, then the
# player's pictures appended again (stripping drops what follows the ELF
# image), and the changelog and the manual pages compressed without a time
# stamp or a name.
set(tamberlo_strip_programs "")
foreach(target IN LISTS tamberlo_programs tamberlo_libraries tamberlo_modules)
  list(APPEND tamberlo_strip_programs "$<TARGET_FILE_NAME:${target}>")
endforeach()
install(CODE "
  set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TAMBERLO_PROGRAM_FOLDER}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(command ${tamberlo_commands})
    file(CREATE_LINK ../${TAMBERLO_PROGRAM_FOLDER}/\${command}
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${command}\" SYMBOLIC)
  endforeach()
  foreach(file ${tamberlo_strip_programs})
    if(file MATCHES \"[.]so$\")
      set(options --strip-unneeded)
    else()
      set(options --strip-all)
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \${options}
                            \"\${folder}/\${file}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot strip \${folder}/\${file}\")
    endif()
  endforeach()
  execute_process(COMMAND \"$<TARGET_FILE:tamberlo-append-resources>\" \"\${folder}/Pellucan\"
                          \"${PROJECT_BINARY_DIR}/player/Graphics/Player\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"cannot append the player's pictures to \${folder}/Pellucan\")
  endif()
  set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${tamberlo_doc_folder}\")
  file(MAKE_DIRECTORY \"\${doc}\")
  execute_process(COMMAND gzip -9nc \"${PROJECT_BINARY_DIR}/package/changelog\"
                  OUTPUT_FILE \"\${doc}/changelog.gz\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"cannot compress the changelog\")
  endif()
  set(man \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
  file(MAKE_DIRECTORY \"\${man}\")
  foreach(command ${tamberlo_commands})
    execute_process(COMMAND gzip -9nc \"${PROJECT_BINARY_DIR}/manual/\${command}.1\"
                    OUTPUT_FILE \"\${man}/\${command}.1.gz\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot compress the manual page of \${command}\")
    endif()
  endforeach()
")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamberlo-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tamberlo developers <developers@tamberlo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "recording suite for court hearings and depositions")
set(CPACK_PACKAGE_DESCRIPTION
    "Desktop programs that record hearings and depositions (many audio channels\n\
and a camera), play and annotate the recorded days, seal time ranges of the\n\
record with users' keys, mix a day down to one MP3 file and export it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TAMBERLO_PROGRAM_FOLDER})
# Programs the suite starts or relies on beside its libraries: the GStreamer
# elements the camera path builds; pkexec for Carrowin's installs by a user
# who is not root; a sound server and ALSA's way to it. Either server will
# do: PulseAudio, or PipeWire's PulseAudio service (Debian 12's desktops),
# so that a PipeWire desktop gets no PulseAudio beside it; ALSA reaches
# either through the pulse plugin, PipeWire also through its own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, libasound2-plugins | pipewire-alsa, pulseaudio | pipewire-pulse")
# The files keep the owner root and the modes the install rules give them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES OFF)
# Made again without the ldconfig calls CPack adds for libraries below
# /usr/lib, and with every time in it the time the build stands for
# (cmake/SourceDateEpoch.cmake), so that two builds give the same bytes.
set(CPACK_TAMBERLO_SOURCE_DATE_EPOCH ${TAMBERLO_SOURCE_DATE_EPOCH})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package/FinishPackage.cmake)
include(CPack)
