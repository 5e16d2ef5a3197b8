# The libraries of the Linux build: Debian's packages. Those found through pkg-config get the
# neutral names the Windows build (KorvaleWindowsDeps.cmake) gives its own builds of them.
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibXml2 REQUIRED)

# korvale_pkg_config(<name> <module>): korvale::<name> for the pkg-config module.
function(korvale_pkg_config name module)
  string(TOUPPER "${name}" prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  add_library(korvale::${name} ALIAS PkgConfig::${prefix})
endfunction()

korvale_pkg_config(libzip libzip)
korvale_pkg_config(brotlidec libbrotlidec)
korvale_pkg_config(brotlienc libbrotlienc)
korvale_pkg_config(httplib cpp-httplib)
