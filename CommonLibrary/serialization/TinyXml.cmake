# Imported target tinyxml::tinyxml for Debian's libtinyxml-dev. Debian builds
# the library with TIXML_USE_STL, which changes the classes' layout: every file
# that includes tinyxml.h must see the same setting, so the target carries it.
if(NOT TARGET tinyxml::tinyxml)
  find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
  find_library(TINYXML_LIBRARY tinyxml REQUIRED)
  add_library(tinyxml::tinyxml UNKNOWN IMPORTED)
  set_target_properties(tinyxml::tinyxml PROPERTIES
    IMPORTED_LOCATION "${TINYXML_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TINYXML_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
endif()
