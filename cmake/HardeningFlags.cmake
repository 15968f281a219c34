# Debian's hardening flags for every compile and link of this tree (see the
# top CMakeLists.txt): from dpkg-buildflags where the machine has it, else
# the same flags as Debian 12's dpkg gives them.
find_program(TAMBERLO_DPKG_BUILDFLAGS dpkg-buildflags)
set(tamberlo_hardening_compile "")
set(tamberlo_hardening_link "")
if(TAMBERLO_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TAMBERLO_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-f(file|debug|macro)-prefix-map=.*)$")
    if(kind STREQUAL LDFLAGS)
      list(APPEND tamberlo_hardening_link ${flags})
    else()
      list(APPEND tamberlo_hardening_compile ${flags})
    endif()
  endforeach()
else()
  set(tamberlo_hardening_compile -Wdate-time -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
      -Werror=format-security)
  set(tamberlo_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
list(REMOVE_DUPLICATES tamberlo_hardening_compile)
message(STATUS "Hardening: ${tamberlo_hardening_compile} ${tamberlo_hardening_link}")
add_compile_options(${tamberlo_hardening_compile})
add_link_options(${tamberlo_hardening_link})
