# Run as a script once PROGRAM is linked:
#   cmake -DPROGRAM=<executable> -DOUTPUT=<file> -DREADELF=<readelf> -DBUILD_ROOT=<dir> -P NeededLibraries.cmake
# Writes to OUTPUT the compiler driver's options (read as @OUTPUT at link
# time) that make another executable need exactly the shared libraries
# PROGRAM needs, in PROGRAM's order: each by the path the loader finds for
# it, none dropped by --as-needed, and a run path for those built in
# BUILD_ROOT. The loader then maps for that executable the same libraries,
# and the same libraries they need in turn, as for PROGRAM.
foreach(required PROGRAM OUTPUT READELF BUILD_ROOT)
  if(NOT ${required})
    message(FATAL_ERROR "NeededLibraries.cmake: ${required} is not set")
  endif()
endforeach()

execute_process(COMMAND ${READELF} --dynamic ${PROGRAM}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read the dynamic section of ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
if(NOT entries)
  message(FATAL_ERROR "${PROGRAM} needs no shared library")
endif()

# Where the loader finds each library for PROGRAM: "name => path (address)",
# or "path (address)" for the loader itself.
execute_process(COMMAND ldd ${PROGRAM}
  OUTPUT_VARIABLE resolved RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd cannot list the libraries of ${PROGRAM}")
endif()
string(REPLACE "\n" ";" lines "${resolved}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([^ \t]+) => (/[^ ]+) \\(")
    set("found_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[ \t]*(/[^ ]+) \\(")
    get_filename_component(name "${CMAKE_MATCH_1}" NAME)
    set("found_${name}" "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(options "-Wl,--push-state,--no-as-needed\n")
set(runPath "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
  set(path "${found_${name}}")
  if(NOT path)
    message(FATAL_ERROR "the loader does not find ${name}, which ${PROGRAM} needs")
  endif()
  string(APPEND options "${path}\n")
  cmake_path(IS_PREFIX BUILD_ROOT "${path}" NORMALIZE built)
  if(built)
    get_filename_component(folder "${path}" DIRECTORY)
    list(APPEND runPath "${folder}")
  endif()
endforeach()
string(APPEND options "-Wl,--pop-state\n")
list(REMOVE_DUPLICATES runPath)
foreach(folder IN LISTS runPath)
  string(APPEND options "-Wl,-rpath,${folder}\n")
endforeach()
file(WRITE "${OUTPUT}" "${options}")
