# The libraries of the Windows cross build, under the names the Linux build gives them.
#
# - OpenSSL, libcurl, libzip, brotli, libxml2 and cpp-httplib's header: built by scripts/windows-deps from
#   Debian's source packages into its cache folder (KORVALE_WINDOWS_DEPS, asked of the script).
# - zlib: Debian's libz-mingw-w64-dev, in the MinGW sysroot.
# - fmt, spdlog, nlohmann-json: header-only, from the build machine's own Debian packages. A
#   cross build cannot use their CMake packages (they describe the build machine), and adding
#   /usr/include itself would mix the build machine's C library into the target's; a folder that
#   links only these libraries' header folders keeps them apart.
# Everything links statically: the program is one .exe.

# The script names its folder from the versions it builds; a changed script means a new folder.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/scripts/windows-deps")
execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows-deps" --prefix
                OUTPUT_VARIABLE KORVALE_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${KORVALE_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "The Windows libraries are not built: run scripts/windows-deps "
                      "(expected in ${KORVALE_WINDOWS_DEPS})")
endif()
set(deps_include "${KORVALE_WINDOWS_DEPS}/include")
set(deps_lib "${KORVALE_WINDOWS_DEPS}/lib")

# korvale_static_library(<target> <archive> [INCLUDE <dir>] [LINK <items>…] [DEFINE <defs>…])
function(korvale_static_library target archive)
  cmake_parse_arguments(ARG "" "INCLUDE" "LINK;DEFINE" ${ARGN})
  if(NOT EXISTS "${archive}")
    message(FATAL_ERROR "${archive} is missing: run scripts/windows-deps")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${archive}")
  if(ARG_INCLUDE)
    target_include_directories(${target} SYSTEM INTERFACE "${ARG_INCLUDE}")
  endif()
  target_link_libraries(${target} INTERFACE ${ARG_LINK})
  target_compile_definitions(${target} INTERFACE ${ARG_DEFINE})
endfunction()

# zlib from Debian's MinGW package (the static archive; -static never takes the import library).
korvale_static_library(ZLIB::ZLIB /usr/${KORVALE_MINGW_TRIPLET}/lib/libz.a)

korvale_static_library(OpenSSL::Crypto "${deps_lib}/libcrypto.a" INCLUDE "${deps_include}"
                       LINK ws2_32 crypt32 bcrypt)
korvale_static_library(OpenSSL::SSL "${deps_lib}/libssl.a" INCLUDE "${deps_include}"
                       LINK OpenSSL::Crypto)
korvale_static_library(CURL::libcurl "${deps_lib}/libcurl.a" INCLUDE "${deps_include}"
                       LINK OpenSSL::SSL ws2_32 crypt32 bcrypt DEFINE CURL_STATICLIB)
korvale_static_library(korvale::libzip "${deps_lib}/libzip.a" INCLUDE "${deps_include}"
                       LINK ZLIB::ZLIB)
korvale_static_library(LibXml2::LibXml2 "${deps_lib}/libxml2.a" INCLUDE "${deps_include}/libxml2"
                       DEFINE LIBXML_STATIC)
korvale_static_library(korvale::brotlicommon "${deps_lib}/libbrotlicommon.a"
                       INCLUDE "${deps_include}")
korvale_static_library(korvale::brotlidec "${deps_lib}/libbrotlidec.a" INCLUDE "${deps_include}"
                       LINK korvale::brotlicommon)
korvale_static_library(korvale::brotlienc "${deps_lib}/libbrotlienc.a" INCLUDE "${deps_include}"
                       LINK korvale::brotlicommon)

# cpp-httplib is header-only here, with the same features as Debian's build of it on Linux.
add_library(korvale::httplib INTERFACE IMPORTED GLOBAL)
target_include_directories(korvale::httplib SYSTEM INTERFACE "${deps_include}")
target_compile_definitions(korvale::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT
                           CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
target_link_libraries(korvale::httplib INTERFACE OpenSSL::SSL ZLIB::ZLIB korvale::brotlidec
                      korvale::brotlienc ws2_32 crypt32)

# The header-only libraries from the build machine.
set(KORVALE_HOST_HEADERS "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${KORVALE_HOST_HEADERS}")
foreach(header_dir fmt spdlog nlohmann)
  if(NOT EXISTS "/usr/include/${header_dir}")
    message(FATAL_ERROR "/usr/include/${header_dir} is missing: run scripts/bootstrap")
  endif()
  file(CREATE_LINK "/usr/include/${header_dir}" "${KORVALE_HOST_HEADERS}/${header_dir}" SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${KORVALE_HOST_HEADERS}")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

# Debian's spdlog headers carry their inline parts and use the external fmt.
add_library(spdlog::spdlog INTERFACE IMPORTED GLOBAL)
target_include_directories(spdlog::spdlog SYSTEM INTERFACE "${KORVALE_HOST_HEADERS}")
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${KORVALE_HOST_HEADERS}")
