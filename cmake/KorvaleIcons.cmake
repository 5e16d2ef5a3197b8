# The icon files made at build time from the PNGs of the icon set (icons/): icon.ico, the Windows
# program's and setup's icon (32, 128 and 256 pixels, the last stored as PNG), and icon.icns, the
# same set for macOS. They land in <build>/icons/; target korvale_icons makes them.
find_program(KORVALE_ICOTOOL icotool)
find_program(KORVALE_PNG2ICNS png2icns)
if(NOT KORVALE_ICOTOOL OR NOT KORVALE_PNG2ICNS)
  message(FATAL_ERROR "icotool or png2icns is missing: run scripts/bootstrap")
endif()

set(KORVALE_ICON_DIR "${PROJECT_BINARY_DIR}/icons")
set(KORVALE_ICON_ICO "${KORVALE_ICON_DIR}/icon.ico")
set(KORVALE_ICON_ICNS "${KORVALE_ICON_DIR}/icon.icns")
set(icon_pngs "${PROJECT_SOURCE_DIR}/icons/32x32.png" "${PROJECT_SOURCE_DIR}/icons/128x128.png"
              "${PROJECT_SOURCE_DIR}/icons/128x128@2x.png")
list(GET icon_pngs 0 png_32)
list(GET icon_pngs 1 png_128)
list(GET icon_pngs 2 png_256)

add_custom_command(
  OUTPUT "${KORVALE_ICON_ICO}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KORVALE_ICON_DIR}"
  COMMAND "${KORVALE_ICOTOOL}" --create --output "${KORVALE_ICON_ICO}" "${png_32}" "${png_128}"
          --raw "${png_256}"
  DEPENDS ${icon_pngs}
  COMMENT "Making icon.ico"
  VERBATIM)
add_custom_command(
  OUTPUT "${KORVALE_ICON_ICNS}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KORVALE_ICON_DIR}"
  COMMAND "${KORVALE_PNG2ICNS}" "${KORVALE_ICON_ICNS}" ${icon_pngs}
  DEPENDS ${icon_pngs}
  COMMENT "Making icon.icns"
  VERBATIM)
# The same icon.ico as the site icon that the loopback bridge serves at /favicon.ico: the browser
# window showing the page takes it for its title bar and taskbar button. In a folder of its own,
# which the programs embed.
set(KORVALE_FAVICON_DIR "${PROJECT_BINARY_DIR}/favicon")
add_custom_command(
  OUTPUT "${KORVALE_FAVICON_DIR}/favicon.ico"
  COMMAND ${CMAKE_COMMAND} -E copy "${KORVALE_ICON_ICO}" "${KORVALE_FAVICON_DIR}/favicon.ico"
  DEPENDS "${KORVALE_ICON_ICO}"
  VERBATIM)
add_custom_target(korvale_icons ALL DEPENDS "${KORVALE_ICON_ICO}" "${KORVALE_ICON_ICNS}"
                                            "${KORVALE_FAVICON_DIR}/favicon.ico")
