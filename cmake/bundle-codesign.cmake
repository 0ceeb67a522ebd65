# The signature tool inside the bundle, and the signature of the shell made
# after every link of it.
file(GLOB CODESIGN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/tockwise-codesign/*.cpp)
# The tool stays apart from the shell's core, sharing only its file helpers.
add_executable(tockwise-codesign ${CODESIGN_SOURCES} ${CMAKE_SOURCE_DIR}/src/util/files.cpp ${CMAKE_SOURCE_DIR}/src/util/text.cpp)
target_include_directories(tockwise-codesign PRIVATE ${CMAKE_SOURCE_DIR}/src)
pkg_check_modules(CODESIGN_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(tockwise-codesign PRIVATE OpenSSL::Crypto nlohmann_json::nlohmann_json PkgConfig::CODESIGN_GLIB)
set_target_properties(tockwise-codesign PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BUNDLE_MACOS})

# The shell is only complete with the tool beside it.
add_dependencies(tockwise-capture tockwise-codesign)

find_program(OPENSSL_PROGRAM openssl REQUIRED)
add_custom_command(TARGET tockwise-capture POST_BUILD
  COMMAND /bin/sh ${CMAKE_SOURCE_DIR}/cmake/sign-shell.sh
          $<TARGET_FILE:tockwise-capture> ${BUNDLE_RESOURCES}/TockWiseCaptureSigning.pem ${OPENSSL_PROGRAM}
  COMMENT "Signing tockwise-capture"
  VERBATIM)
