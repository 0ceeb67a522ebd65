# The GNOME Shell extension that reports the window list on GNOME Wayland
# sessions, in the bundle's resources in both of GNOME's formats: scripts
# for GNOME Shell 43 and 44, modules from 45 on. One body, window_list.js,
# goes into each. The package installs the one for the GNOME Shell it is
# built for where GNOME Shell looks for system-wide extensions.
set(GNOME_EXTENSION_SOURCE ${CMAKE_SOURCE_DIR}/resources/gnome-shell-extension)
set(GNOME_EXTENSION_UUID window-list@capture.tockwise.com)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GNOME_EXTENSION_SOURCE}/window_list.js)
file(READ ${GNOME_EXTENSION_SOURCE}/window_list.js WINDOW_LIST)

# format: folder in Resources, GNOME Shell versions it is for
set(GNOME_EXTENSION_legacy_FOLDER gnome-shell-extension)
set(GNOME_EXTENSION_legacy_VERSIONS "\"43\", \"44\"")
set(GNOME_EXTENSION_module_FOLDER gnome-shell-extension-45)
set(GNOME_EXTENSION_module_VERSIONS "\"45\", \"46\", \"47\", \"48\", \"49\"")
foreach(format IN ITEMS legacy module)
  set(folder ${BUNDLE_RESOURCES}/${GNOME_EXTENSION_${format}_FOLDER}/${GNOME_EXTENSION_UUID})
  set(GNOME_SHELL_VERSIONS ${GNOME_EXTENSION_${format}_VERSIONS})
  configure_file(${GNOME_EXTENSION_SOURCE}/extension-${format}.js.in ${folder}/extension.js @ONLY)
  configure_file(${GNOME_EXTENSION_SOURCE}/metadata.json.in ${folder}/metadata.json @ONLY)
endforeach()

# The format of the GNOME Shell on the building machine, scripts without one.
if(NOT DEFINED TOCKWISE_GNOME_EXTENSION_FORMAT)
  set(gnome_major 0)
  execute_process(COMMAND gnome-shell --version OUTPUT_VARIABLE gnome_version ERROR_QUIET)
  if(gnome_version MATCHES "GNOME Shell ([0-9]+)")
    set(gnome_major ${CMAKE_MATCH_1})
  endif()
  if(gnome_major GREATER_EQUAL 45)
    set(detected_format module)
  else()
    set(detected_format legacy)
  endif()
  set(TOCKWISE_GNOME_EXTENSION_FORMAT ${detected_format} CACHE STRING
      "GNOME Shell extension format the package installs: legacy (GNOME 43, 44) or module (45 and later)")
endif()
set(GNOME_EXTENSION_INSTALLED_FOLDER ${GNOME_EXTENSION_${TOCKWISE_GNOME_EXTENSION_FORMAT}_FOLDER})
