# A program built again at another version, for tests that need a newer release of it (the
# self-update installs one). Only the two sources that carry the version are compiled again.

# korvale_version_objects(<name> <version>): an object library of the version (build_version.cpp)
# and the embedded configuration, whose application document names the version too, both made for
# <version>. Given to a program as sources, its objects stand in for the ones in korvale_common and
# korvale_bridge: the linker takes a static library's member only for a symbol still missing.
function(korvale_version_objects name version)
  set(dir "${PROJECT_BINARY_DIR}/generated/${name}")
  set(KORVALE_BUILD_VERSION "${version}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_version.cpp.in" "${dir}/build_version.cpp"
                 @ONLY)
  file(READ "${PROJECT_SOURCE_DIR}/config/app.json" KORVALE_APP_JSON)
  string(JSON KORVALE_APP_JSON SET "${KORVALE_APP_JSON}" version "\"${version}\"")
  file(READ "${PROJECT_SOURCE_DIR}/config/capabilities/default.json" KORVALE_CAPABILITIES_JSON)
  configure_file("${PROJECT_SOURCE_DIR}/src/bridge/embedded_config.cpp.in"
                 "${dir}/embedded_config.cpp" @ONLY)
  add_library(${name} OBJECT "${dir}/build_version.cpp" "${dir}/embedded_config.cpp")
  korvale_target_defaults(${name})
  target_link_libraries(${name} PRIVATE korvale_bridge)
endfunction()
