# Client glue for the Wayland protocols the shell speaks, generated with
# wayland-scanner from the protocol descriptions Debian ships:
# - wlroots foreign-toplevel: in the wayland-protocols Rust crate's sources
#   (librust-wayland-protocols-dev), until Debian packages wlr-protocols on
#   its own;
# - ext-idle-notify-v1: wayland-protocols (staging);
# - KDE's org_kde_kwin_idle: plasma-wayland-protocols (idle.xml).
pkg_check_modules(WAYLAND_DEPS REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
file(GLOB WLR_PROTOCOL_DIRS /usr/share/wlr-protocols/unstable
  /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
find_file(WLR_FOREIGN_TOPLEVEL_XML wlr-foreign-toplevel-management-unstable-v1.xml
  PATHS ${WLR_PROTOCOL_DIRS} NO_DEFAULT_PATH REQUIRED)
find_file(EXT_IDLE_NOTIFY_XML ext-idle-notify-v1.xml
  PATHS ${WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify /usr/share/wayland-protocols/staging/ext-idle-notify
  NO_DEFAULT_PATH REQUIRED)
find_file(KDE_IDLE_XML idle.xml PATHS /usr/share/plasma-wayland-protocols NO_DEFAULT_PATH REQUIRED)

set(WAYLAND_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${WAYLAND_GENERATED_DIR})
set(WAYLAND_PROTOCOL_SOURCES)

# NAME-client-protocol.h and NAME-protocol.c from one protocol description.
function(tockwise_wayland_protocol xml name)
  set(header ${WAYLAND_GENERATED_DIR}/${name}-client-protocol.h)
  set(code ${WAYLAND_GENERATED_DIR}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  set(WAYLAND_PROTOCOL_SOURCES ${WAYLAND_PROTOCOL_SOURCES} ${code} ${header} PARENT_SCOPE)
endfunction()

tockwise_wayland_protocol(${WLR_FOREIGN_TOPLEVEL_XML} wlr-foreign-toplevel-management-unstable-v1)
tockwise_wayland_protocol(${EXT_IDLE_NOTIFY_XML} ext-idle-notify-v1)
tockwise_wayland_protocol(${KDE_IDLE_XML} kde-idle)

add_library(tockwise_wayland_protocols OBJECT ${WAYLAND_PROTOCOL_SOURCES})
target_include_directories(tockwise_wayland_protocols PUBLIC ${WAYLAND_GENERATED_DIR})
target_link_libraries(tockwise_wayland_protocols PUBLIC PkgConfig::WAYLAND_DEPS)
set_target_properties(tockwise_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
