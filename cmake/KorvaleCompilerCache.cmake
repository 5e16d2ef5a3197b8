# ccache, when the build uses it (every preset does), is told that the source tree is its base
# folder: the paths of the sources and of each build folder's generated headers are then hashed
# relative to the build folder, so that one build folder reuses what another with the same flags
# compiled. The release builds its programs in folders of their own (build/release-linux,
# build/release-windows, build/release-package), and most of their objects are those that
# build/package and build/windows made before.
foreach(language IN ITEMS C CXX)
  if(CMAKE_${language}_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
    set(CMAKE_${language}_COMPILER_LAUNCHER
        "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
        "${CMAKE_${language}_COMPILER_LAUNCHER}")
  endif()
endforeach()
