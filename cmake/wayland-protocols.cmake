# Client glue for the wlroots foreign-toplevel protocol, generated with
# wayland-scanner from the protocol description Debian ships (in the
# wayland-protocols Rust crate's sources, librust-wayland-protocols-dev, until
# Debian packages wlr-protocols on its own).
pkg_check_modules(WAYLAND_DEPS REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
file(GLOB WLR_PROTOCOL_DIRS /usr/share/wlr-protocols/unstable
  /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
find_file(WLR_FOREIGN_TOPLEVEL_XML wlr-foreign-toplevel-management-unstable-v1.xml
  PATHS ${WLR_PROTOCOL_DIRS} NO_DEFAULT_PATH REQUIRED)

set(WAYLAND_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${WAYLAND_GENERATED_DIR})
set(WLR_FOREIGN_TOPLEVEL_HEADER ${WAYLAND_GENERATED_DIR}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h)
set(WLR_FOREIGN_TOPLEVEL_CODE ${WAYLAND_GENERATED_DIR}/wlr-foreign-toplevel-management-unstable-v1-protocol.c)
add_custom_command(OUTPUT ${WLR_FOREIGN_TOPLEVEL_HEADER}
  COMMAND ${WAYLAND_SCANNER} client-header ${WLR_FOREIGN_TOPLEVEL_XML} ${WLR_FOREIGN_TOPLEVEL_HEADER}
  DEPENDS ${WLR_FOREIGN_TOPLEVEL_XML} VERBATIM)
add_custom_command(OUTPUT ${WLR_FOREIGN_TOPLEVEL_CODE}
  COMMAND ${WAYLAND_SCANNER} private-code ${WLR_FOREIGN_TOPLEVEL_XML} ${WLR_FOREIGN_TOPLEVEL_CODE}
  DEPENDS ${WLR_FOREIGN_TOPLEVEL_XML} VERBATIM)

add_library(tockwise_wayland_protocols OBJECT ${WLR_FOREIGN_TOPLEVEL_CODE} ${WLR_FOREIGN_TOPLEVEL_HEADER})
target_include_directories(tockwise_wayland_protocols PUBLIC ${WAYLAND_GENERATED_DIR})
target_link_libraries(tockwise_wayland_protocols PUBLIC PkgConfig::WAYLAND_DEPS)
set_target_properties(tockwise_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
