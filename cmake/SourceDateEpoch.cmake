# The time a build stands for, so that two builds of one commit give the
# same bytes: the build stamp the player shows, the manual pages' date and
# every file time in the Debian package. SOURCE_DATE_EPOCH from the
# environment when it is set (reproducible-builds.org), else the last
# commit's time, else (a tree that is no git checkout) a fixed time.
# Taken when the tree is configured (build.sh configures before every build).
find_package(Git QUIET)
set(TAMBERLO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT TAMBERLO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(TAMBERLO_SOURCE_DATE_EPOCH "")
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE TAMBERLO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT TAMBERLO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      set(TAMBERLO_SOURCE_DATE_EPOCH "")
    endif()
  endif()
  if(NOT TAMBERLO_SOURCE_DATE_EPOCH)
    set(TAMBERLO_SOURCE_DATE_EPOCH 1767225600)  # 2026-01-01 00:00:00 UTC
  endif()
endif()
# The configuration runs again when HEAD moves (a commit, a checkout), so
# that a build after a commit does not keep the time of the one before.
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --absolute-git-dir
                  OUTPUT_VARIABLE tamberlo_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(tamberlo_git_dir AND EXISTS "${tamberlo_git_dir}/logs/HEAD")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tamberlo_git_dir}/logs/HEAD")
  endif()
endif()

# tamberlo_source_date(<variable> <format>): that time in UTC, in a format
# of string(TIMESTAMP).
function(tamberlo_source_date variable format)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${TAMBERLO_SOURCE_DATE_EPOCH})
  string(TIMESTAMP text "${format}" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
