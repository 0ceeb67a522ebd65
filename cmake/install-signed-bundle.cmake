# Runs at install time, after the bundle's files are in place: strips the
# binaries (as Debian's own tools would) and only then signs the shell, so the
# detached signature covers exactly the installed bytes. The signing key stays
# in the builder's data folder (see cmake/sign-shell.sh); only the certificate
# enters the bundle.
set(macos ${TOCKWISE_INSTALLED_BUNDLE}/Contents/MacOS)
set(resources ${TOCKWISE_INSTALLED_BUNDLE}/Contents/Resources)

function(strip_installed path)
  if(NOT TOCKWISE_STRIP)
    return()
  endif()
  execute_process(COMMAND ${TOCKWISE_STRIP} --remove-section=.comment --remove-section=.note ${ARGN} ${path}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not strip ${path}")
  endif()
endfunction()

strip_installed(${macos}/tockwise-capture)
strip_installed(${macos}/tockwise-codesign)
strip_installed(${macos}/libtockwise-ui.so --strip-unneeded)
strip_installed(${resources}/tockwise-backend/tockwise-backend)

message(STATUS "Signing: ${macos}/tockwise-capture")
execute_process(COMMAND /bin/sh ${TOCKWISE_SIGN_SCRIPT} ${macos}/tockwise-capture
                        ${resources}/TockWiseCaptureSigning.pem ${TOCKWISE_OPENSSL}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not sign ${macos}/tockwise-capture")
endif()

file(MAKE_DIRECTORY ${TOCKWISE_DOC_DIR})
execute_process(COMMAND ${TOCKWISE_GZIP} -9n -c ${TOCKWISE_CHANGELOG}
                OUTPUT_FILE ${TOCKWISE_DOC_DIR}/changelog.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not compress the changelog")
endif()
