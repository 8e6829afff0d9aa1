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

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Brindel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Share a SANE scanner over the network")
set(CPACK_PACKAGE_DESCRIPTION
    "OrvaneServer shares a scanner attached to this computer; Orvane previews and scans on it from any computer of the local network.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# setcap runs in postinst; the libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sane-utils")
# Capabilities are lost when the files are packed, so postinst gives them again.
# The icon cache and the menus follow through the triggers of hicolor-icon-theme
# and desktop-file-utils.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/desktop/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
