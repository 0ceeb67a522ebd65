# The KWin script through which the shell sees the windows of a KDE Plasma
# session; the shell loads it into KWin at start-up.
set(KWIN_SCRIPT_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/kwin/kwin-window-report.js)
configure_file(${KWIN_SCRIPT_SOURCE} ${BUNDLE_RESOURCES}/tockwise-kwin-window-report.js COPYONLY)
install(FILES ${BUNDLE_RESOURCES}/tockwise-kwin-window-report.js
        DESTINATION ${TOCKWISE_INSTALL_BUNDLE}/Contents/Resources)
