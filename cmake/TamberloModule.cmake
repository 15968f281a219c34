# The suite's modules (platform/module/loaded_module.h): shared objects of
# ours that a program loads on first use, so that the system libraries only
# some of its work needs (the sound server's, GStreamer's) are not loaded at
# its start. In the build tree they are all in one folder, which every
# program and library of the tree has in its run path; installed, they lie
# beside the programs (cmake/TamberloPackage.cmake).
set(TAMBERLO_MODULE_FOLDER ${PROJECT_BINARY_DIR}/modules)
list(APPEND CMAKE_BUILD_RPATH ${TAMBERLO_MODULE_FOLDER})

# tamberlo_add_module(<target> NAME <name> [FOR_TESTS] SOURCES <files...> LIBS <libraries...>)
# Builds lib<name>.so into the module folder; installed with the programs
# unless FOR_TESTS. A module exports its entry alone (named tamberlo_...,
# cmake/module-exports.map): the static libraries linked into it and the
# C++ library's instantiations stay private to it. Outside the sanitizer trees
# (whose runtimes the program brings) every symbol must resolve when it is
# linked.
set_property(GLOBAL PROPERTY TAMBERLO_MODULES "")
function(tamberlo_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 module "FOR_TESTS" "NAME" "SOURCES;LIBS")
  add_library(${target} MODULE ${module_SOURCES})
  target_link_libraries(${target} PRIVATE ${module_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${module_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${TAMBERLO_MODULE_FOLDER}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module-exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module-exports.map)
  if(NOT (TAMBERLO_SANITIZE OR TAMBERLO_TSAN OR TAMBERLO_FUZZ))
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  if(NOT module_FOR_TESTS)
    set_property(GLOBAL APPEND PROPERTY TAMBERLO_MODULES ${target})
  endif()
endfunction()
