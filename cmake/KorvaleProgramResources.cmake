# The resources every shipped Windows program carries: its version information (product, company,
# file and product version), an application manifest (UTF-8 code page, long paths, the supported
# systems) and, for a program with a window, the product's icon. Made with the MinGW resource
# compiler from the templates in cmake/windows/.
if(NOT WIN32)
  function(korvale_program_resources)
  endfunction()
  return()
endif()

enable_language(RC)
# The publisher is the authors' name without the address: "Ketra <support@…>" → "Ketra".
string(JSON authors GET "${KORVALE_APP_JSON}" authors)
string(REGEX REPLACE " *<.*>$" "" KORVALE_PUBLISHER "${authors}")
set(KORVALE_PUBLISHER "${KORVALE_PUBLISHER}" CACHE INTERNAL "The publisher the programs and setup name")
# And the address in the angle brackets, where users get help: "support@…".
string(REGEX REPLACE "^.*<(.*)>$" "\\1" KORVALE_SUPPORT_ADDRESS "${authors}")
set(KORVALE_SUPPORT_ADDRESS "${KORVALE_SUPPORT_ADDRESS}" CACHE INTERNAL "Where users get help")

# korvale_program_resources(<target> NAME <file name without .exe> DESCRIPTION <text>
#                           IDENTITY <manifest assembly name> [VERSION <MAJOR.MINOR.PATCH>]
#                           [WINDOW]): adds the resources to the program. WINDOW gives it the
# icon and the manifest of a program with a window (visual styles, sharp at every scale). The
# version is the project's unless given; the resources go to a folder of the target's own.
function(korvale_program_resources target)
  cmake_parse_arguments(ARG "WINDOW" "NAME;DESCRIPTION;IDENTITY;VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${PROJECT_VERSION}")
  endif()
  set(KORVALE_PROGRAM_NAME "${ARG_NAME}")
  set(KORVALE_PROGRAM_DESCRIPTION "${ARG_DESCRIPTION}")
  set(KORVALE_PROGRAM_IDENTITY "${ARG_IDENTITY}")
  set(KORVALE_PROGRAM_VERSION "${ARG_VERSION}")
  string(REPLACE "." ";" parts "${ARG_VERSION}")
  list(GET parts 0 KORVALE_PROGRAM_VERSION_MAJOR)
  list(GET parts 1 KORVALE_PROGRAM_VERSION_MINOR)
  list(GET parts 2 KORVALE_PROGRAM_VERSION_PATCH)
  set(KORVALE_PROGRAM_RESOURCES "${CMAKE_CURRENT_BINARY_DIR}/${target}.resources")
  set(templates "${PROJECT_SOURCE_DIR}/cmake/windows")
  set(depends "${KORVALE_PROGRAM_RESOURCES}/program.manifest")
  if(ARG_WINDOW)
    set(manifest "${templates}/window.manifest.in")
    set(KORVALE_PROGRAM_ICON "1 ICON \"${KORVALE_ICON_ICO}\"")
    list(APPEND depends "${KORVALE_ICON_ICO}")
    add_dependencies(${target} korvale_icons)
  else()
    set(manifest "${templates}/console.manifest.in")
    set(KORVALE_PROGRAM_ICON "")
  endif()
  configure_file("${manifest}" "${KORVALE_PROGRAM_RESOURCES}/program.manifest" @ONLY)
  configure_file("${templates}/program.rc.in" "${KORVALE_PROGRAM_RESOURCES}/program.rc" @ONLY)
  set_source_files_properties("${KORVALE_PROGRAM_RESOURCES}/program.rc" PROPERTIES
                              OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE "${KORVALE_PROGRAM_RESOURCES}/program.rc")
endfunction()
