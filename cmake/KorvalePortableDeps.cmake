# The header-only libraries of the portable build, taken from the build machine's own packages:
# a cross build cannot use their CMake packages (they describe the build machine), and adding
# /usr/include itself would mix the build machine's C library into the target's. A folder that
# links only these libraries' header folders keeps them apart.
set(KORVALE_HOST_HEADERS "${PROJECT_BINARY_DIR}/host-headers")
foreach(header_dir fmt nlohmann)
  if(NOT EXISTS "/usr/include/${header_dir}")
    message(FATAL_ERROR "/usr/include/${header_dir} is missing: run scripts/bootstrap")
  endif()
  file(MAKE_DIRECTORY "${KORVALE_HOST_HEADERS}")
  file(CREATE_LINK "/usr/include/${header_dir}" "${KORVALE_HOST_HEADERS}/${header_dir}" SYMBOLIC)
endforeach()

# fmt in header-only mode: no compiled library for the target exists.
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${KORVALE_HOST_HEADERS}")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${KORVALE_HOST_HEADERS}")
