# The sample backend, built into the bundle's backend folder:
# Contents/Resources/tockwise-backend/{tockwise-backend, build-id.txt, web/}.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(SAMPLE_BACKEND_SOURCE ${CMAKE_SOURCE_DIR}/sample-backend)
set(SAMPLE_BACKEND_FOLDER ${BUNDLE_RESOURCES}/tockwise-backend)

file(GLOB SAMPLE_BACKEND_CODE CONFIGURE_DEPENDS ${SAMPLE_BACKEND_SOURCE}/*.cpp ${SAMPLE_BACKEND_SOURCE}/*.h)
file(GLOB_RECURSE SAMPLE_BACKEND_FILES CONFIGURE_DEPENDS ${SAMPLE_BACKEND_SOURCE}/*)
file(GLOB SAMPLE_BACKEND_WEB CONFIGURE_DEPENDS RELATIVE ${SAMPLE_BACKEND_SOURCE}/web ${SAMPLE_BACKEND_SOURCE}/web/*)

add_executable(tockwise-backend ${SAMPLE_BACKEND_CODE})
target_link_libraries(tockwise-backend PRIVATE PkgConfig::CPP_HTTPLIB nlohmann_json::nlohmann_json Threads::Threads)
set_target_properties(tockwise-backend PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SAMPLE_BACKEND_FOLDER})

set(SAMPLE_BACKEND_WEB_OUTPUTS "")
foreach(asset IN LISTS SAMPLE_BACKEND_WEB)
  list(APPEND SAMPLE_BACKEND_WEB_OUTPUTS ${SAMPLE_BACKEND_FOLDER}/web/${asset})
endforeach()

add_custom_command(
  OUTPUT ${SAMPLE_BACKEND_FOLDER}/build-id.txt ${SAMPLE_BACKEND_WEB_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${SAMPLE_BACKEND_SOURCE}/web ${SAMPLE_BACKEND_FOLDER}/web
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SAMPLE_BACKEND_SOURCE} -DOUTPUT=${SAMPLE_BACKEND_FOLDER}/build-id.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/backend-build-id.cmake
  DEPENDS ${SAMPLE_BACKEND_FILES} ${CMAKE_SOURCE_DIR}/cmake/backend-build-id.cmake
  COMMENT "Sample backend build id and page")
add_custom_target(tockwise-backend-folder ALL DEPENDS ${SAMPLE_BACKEND_FOLDER}/build-id.txt ${SAMPLE_BACKEND_WEB_OUTPUTS})
add_dependencies(tockwise-backend tockwise-backend-folder)
