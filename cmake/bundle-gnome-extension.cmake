# The GNOME Shell extension that reports the window list on GNOME Wayland
# sessions, in the bundle's resources (the package also installs it where
# GNOME Shell looks for system-wide extensions).
set(GNOME_EXTENSION_SOURCE ${CMAKE_SOURCE_DIR}/resources/gnome-shell-extension)
file(GLOB_RECURSE gnome_extension_files CONFIGURE_DEPENDS RELATIVE ${GNOME_EXTENSION_SOURCE}
     ${GNOME_EXTENSION_SOURCE}/*)
foreach(file IN LISTS gnome_extension_files)
  configure_file(${GNOME_EXTENSION_SOURCE}/${file} ${BUNDLE_RESOURCES}/gnome-shell-extension/${file} COPYONLY)
endforeach()
