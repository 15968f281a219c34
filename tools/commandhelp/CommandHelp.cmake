# tamberlo_command_help(<program> <program.help>): the program's help text
# (tools/commandhelp/README.md) becomes, at the build, the header
# "<folder>/<program>.help.h" the program's main includes (kProgramHelp for
# --help, kProgramUsage for a bad command line) and its manual page, which
# the package installs (TAMBERLO_MANUAL_PAGES). One text, so that the two
# cannot say different things.
function(tamberlo_command_help program source)
  get_filename_component(source "${source}" ABSOLUTE)
  get_filename_component(name "${source}" NAME)
  set(header "${CMAKE_CURRENT_BINARY_DIR}/${name}.h")
  set(page "${PROJECT_BINARY_DIR}/manual/${program}.1")
  tamberlo_source_date(date "%Y-%m-%d")
  add_custom_command(OUTPUT "${header}" "${page}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/manual"
    COMMAND tamberlo-command-help ${program} "${source}" "${header}" "${page}" ${PROJECT_VERSION} ${date}
    DEPENDS tamberlo-command-help "${source}"
    COMMENT "Help and manual page of ${program}"
    VERBATIM)
  target_sources(${program} PRIVATE "${header}")
  # The header is included by its path from the tree's top, as a source is.
  target_include_directories(${program} PRIVATE "${PROJECT_BINARY_DIR}")
  set_property(GLOBAL APPEND PROPERTY TAMBERLO_MANUAL_PAGES "${page}")
endfunction()
