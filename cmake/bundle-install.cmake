# The installed bundle and its desktop integration, and the Debian package made
# from them (`cpack`, see scripts/package.sh).
#
# The installed bundle is the managed one: its Info.json says
# TOCKWISEManagedRoot true, so every file the shell writes lives under
# $XDG_DATA_HOME/TockWise/Capture. The binaries are stripped on install and the
# shell is signed again afterwards, so the signature covers the installed bytes.
set(TOCKWISE_INSTALL_BUNDLE "/opt/tockwise-capture/TockwiseCapture.app" CACHE PATH
    "Where the installed bundle lives (the polkit action and the entries point there)")
set(TOCKWISE_INSTALLED_SHELL ${TOCKWISE_INSTALL_BUNDLE}/Contents/MacOS/tockwise-capture)
set(TOCKWISE_INSTALLED_SIGNATURE_TOOL ${TOCKWISE_INSTALL_BUNDLE}/Contents/MacOS/tockwise-codesign)
# GTK names the window class after the program, first letter raised.
set(TOCKWISE_WM_CLASS "Tockwise-capture")

set(PACKAGING_SOURCE ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_BINARY ${CMAKE_BINARY_DIR}/packaging)

file(READ ${BUNDLE_DIR}/Contents/Info.json info_json)
string(JSON info_json SET "${info_json}" TOCKWISEManagedRoot true)
file(CONFIGURE OUTPUT ${PACKAGING_BINARY}/Info.json CONTENT "${info_json}")

foreach(entry com.tockwise.capture.desktop com.tockwise.capture-autostart.desktop
              tockwise-capture-helper.service com.tockwise.capture.policy changelog)
  configure_file(${PACKAGING_SOURCE}/${entry}.in ${PACKAGING_BINARY}/${entry} @ONLY)
endforeach()

set(installed_macos ${TOCKWISE_INSTALL_BUNDLE}/Contents/MacOS)
set(installed_resources ${TOCKWISE_INSTALL_BUNDLE}/Contents/Resources)
install(FILES ${PACKAGING_BINARY}/Info.json DESTINATION ${TOCKWISE_INSTALL_BUNDLE}/Contents)
install(PROGRAMS $<TARGET_FILE:tockwise-capture> $<TARGET_FILE:tockwise-codesign> DESTINATION ${installed_macos})
install(FILES $<TARGET_FILE:tockwise-ui> DESTINATION ${installed_macos})
install(FILES ${BUNDLE_RESOURCES}/tockwise-capture.svg DESTINATION ${installed_resources})
install(PROGRAMS $<TARGET_FILE:tockwise-backend> DESTINATION ${installed_resources}/tockwise-backend)
install(FILES ${SAMPLE_BACKEND_FOLDER}/build-id.txt DESTINATION ${installed_resources}/tockwise-backend)
install(DIRECTORY ${SAMPLE_BACKEND_FOLDER}/web DESTINATION ${installed_resources}/tockwise-backend)
install(DIRECTORY ${BUNDLE_RESOURCES}/gnome-shell-extension ${BUNDLE_RESOURCES}/gnome-shell-extension-45
        DESTINATION ${installed_resources})
# GNOME Shell finds system-wide extensions only in its own folder.
install(DIRECTORY ${BUNDLE_RESOURCES}/${GNOME_EXTENSION_INSTALLED_FOLDER}/ DESTINATION share/gnome-shell/extensions)

install(FILES ${PACKAGING_BINARY}/com.tockwise.capture.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/tockwise-capture.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME com.tockwise.capture.svg)
install(FILES ${PACKAGING_BINARY}/com.tockwise.capture-autostart.desktop DESTINATION /etc/xdg/autostart
        RENAME com.tockwise.capture.desktop)
install(FILES ${PACKAGING_BINARY}/tockwise-capture-helper.service DESTINATION lib/systemd/user)
install(FILES ${PACKAGING_BINARY}/com.tockwise.capture.policy DESTINATION share/polkit-1/actions)
install(FILES ${PACKAGING_SOURCE}/copyright DESTINATION share/doc/tockwise-capture)
install(FILES ${PACKAGING_SOURCE}/lintian-overrides DESTINATION share/lintian/overrides RENAME tockwise-capture)

# Strip, sign and write the compressed changelog into the installed tree.
find_program(GZIP_PROGRAM gzip REQUIRED)
install(CODE "
  set(TOCKWISE_INSTALLED_BUNDLE \"\$ENV{DESTDIR}${TOCKWISE_INSTALL_BUNDLE}\")
  set(TOCKWISE_DOC_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/tockwise-capture\")
  set(TOCKWISE_STRIP \"${CMAKE_STRIP}\")
  set(TOCKWISE_OPENSSL \"${OPENSSL_PROGRAM}\")
  set(TOCKWISE_GZIP \"${GZIP_PROGRAM}\")
  set(TOCKWISE_SIGN_SCRIPT \"${CMAKE_SOURCE_DIR}/cmake/sign-shell.sh\")
  set(TOCKWISE_CHANGELOG \"${PACKAGING_BINARY}/changelog\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install-signed-bundle.cmake)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tockwise-capture)
set(CPACK_PACKAGE_VENDOR Tockwise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tockwise Capture maintainers <capture@tockwise.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop capture shell of the Tockwise time tracker")
# The summary above is the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tockwise Capture records what you work on (the frontmost application, its
window and title, and privacy-filtered accessibility evidence) for the
Tockwise time tracker, and shows the tracker's local web interface in a
window of its own.
It starts at login, either with its window or, through a systemd user unit,
as a capture-only helper.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; the rest are what the shell runs or talks
# to: the accessibility bus and pkexec for the trust step. Links open through
# GIO, which the libraries bring.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "at-spi2-core, pkexec")
file(WRITE ${PACKAGING_BINARY}/conffiles "/etc/xdg/autostart/com.tockwise.capture.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PACKAGING_BINARY}/conffiles ${PACKAGING_SOURCE}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
