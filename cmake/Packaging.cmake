# The Debian package of the desktop launcher: `cpack -G DEB` in a build folder of the `package`
# preset. It installs the program, its desktop entry and its icons.
if(NOT TARGET korvale-launcher)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS korvale-launcher RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/korvale-launcher.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(icon IN ITEMS "32x32" "128x128")
  install(FILES "${PROJECT_SOURCE_DIR}/icons/${icon}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon}/apps"
          RENAME korvale-launcher.png)
endforeach()
install(FILES "${PROJECT_SOURCE_DIR}/icons/128x128@2x.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
        RENAME korvale-launcher.png)

string(JSON KORVALE_PACKAGE_DESCRIPTION GET "${KORVALE_APP_JSON}" description)
string(JSON KORVALE_PACKAGE_AUTHORS GET "${KORVALE_APP_JSON}" authors)
set(CPACK_PACKAGE_NAME korvale-launcher)
set(CPACK_PACKAGE_VERSION "${KORVALE_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ketra")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KORVALE_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${KORVALE_PACKAGE_AUTHORS}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
