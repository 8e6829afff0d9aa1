# Desktop integration and the Debian package, made from the same install rules.
include(GNUInstallDirs)

set(ORVANE_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/resources/client-icons/orvane.svg
              ${CMAKE_SOURCE_DIR}/resources/icons/orvane-server.svg
        DESTINATION ${ORVANE_ICON_DIR}/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/client-icons/orvane-${size}.png
          DESTINATION ${ORVANE_ICON_DIR}/${size}x${size}/apps RENAME orvane.png)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/orvane-server-${size}.png
          DESTINATION ${ORVANE_ICON_DIR}/${size}x${size}/apps RENAME orvane-server.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/orvane.desktop
              ${CMAKE_SOURCE_DIR}/resources/desktop/orvane-server.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/org.example.orvane.Orvane.metainfo.xml
              ${CMAKE_SOURCE_DIR}/resources/desktop/org.example.orvane.OrvaneServer.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the Debian changelog go compressed, without a time stamp so
# that the same sources give the same files.
find_program(ORVANE_GZIP gzip REQUIRED)
set(ORVANE_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(orvane_compressed)
foreach(pair man/Orvane.1:Orvane.1.gz man/OrvaneServer.1:OrvaneServer.1.gz
             debian/changelog:changelog.gz)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${ORVANE_PACKAGING_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${ORVANE_GZIP} -DINPUT=${CMAKE_SOURCE_DIR}/resources/${source}
            -DOUTPUT=${ORVANE_PACKAGING_DIR}/${output} -P ${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/${source} ${CMAKE_SOURCE_DIR}/cmake/Gzip.cmake
    VERBATIM)
  list(APPEND orvane_compressed ${ORVANE_PACKAGING_DIR}/${output})
endforeach()
add_custom_target(orvane_packaging_files ALL DEPENDS ${orvane_compressed})
install(FILES ${ORVANE_PACKAGING_DIR}/Orvane.1.gz ${ORVANE_PACKAGING_DIR}/OrvaneServer.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${ORVANE_PACKAGING_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orvane)

# The client answers discovery on UDP port 396 and needs the same right as the
# server; a staging install by a normal user cannot grant it, which is no error.
install(CODE "
  set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Orvane\")
  execute_process(COMMAND setcap cap_net_bind_service=+ep \"\${program}\"
                  RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(WARNING \"Could not give \${program} the right to bind ports below 1024 \"
                    \"(run as root: setcap cap_net_bind_service=+ep \${program}): \${error}\")
  endif()
")

# Removes what the last `cmake --install` of this build tree put in place (as
# listed in install_manifest.txt); DESTDIR is honoured as by the install.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/Uninstall.cmake
  VERBATIM)

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Brindel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(ORVANE_PACKAGE_MAINTAINER "Orvane developers <orvane@orvane.example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Share a SANE scanner over the network")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "OrvaneServer shares a scanner attached to this computer with the other
computers of the local network: it answers discovery broadcasts, runs one
scan at a time and hands each page over as a JPEG picture.

Orvane, the client, finds the servers of the network or uses a scanner of
this computer, previews the scanner bed, scans the areas marked on the
preview and saves each as a JPEG file under a unique name.

Scanners are reached through SANE. The programs use TCP and UDP port 395
and UDP port 396; the package gives both the capability to bind them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# setcap runs in postinst; the linked libraries come from dpkg-shlibdeps, and
# libsane1 brings the SANE backends that it loads. Qt loads its platform
# plugins at run time: Debian's libqt6gui6 only recommends qt6-qpa-plugins,
# and libXcursor (for the cursor theme) is loaded if present.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sane-utils, libxcursor1")
# Capabilities are lost when the files are packed, so postinst gives them again.
# The icon cache and the menus follow through the triggers of hicolor-icon-theme
# and desktop-file-utils.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/desktop/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
