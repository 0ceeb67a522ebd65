# Writes the sample backend's build id: a digest of every file of its source
# folder, so the id changes exactly when its code or page changes.
# cmake -DSOURCE_DIR=<sample-backend> -DOUTPUT=<build-id.txt> -P backend-build-id.cmake
file(GLOB_RECURSE inputs RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT inputs)
set(manifest "")
foreach(input IN LISTS inputs)
  file(SHA256 ${SOURCE_DIR}/${input} digest)
  string(APPEND manifest "${input} ${digest}\n")
endforeach()
string(SHA256 id "${manifest}")
string(SUBSTRING ${id} 0 20 id)
set(id "sample-${id}")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
# Rewritten only on change, so an unchanged backend keeps its file untouched.
if(NOT old STREQUAL id)
  file(WRITE ${OUTPUT} "${id}")
endif()
