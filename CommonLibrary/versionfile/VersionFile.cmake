# tamberlo_version_file(<target>): after <target> is linked, "ver.dat" beside
# it holds the project's version, enciphered as the programs read it
# (CFileAndFolderHelper::ReadProgramVersion).
function(tamberlo_version_file target)
  add_dependencies(${target} tamberlo_make_version_file)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:tamberlo_make_version_file> $<TARGET_FILE_DIR:${target}>/ver.dat
            ${PROJECT_VERSION}
    VERBATIM)
endfunction()
