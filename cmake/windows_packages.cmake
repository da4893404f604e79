# The Windows installer and the portable zip, both made from one staged copy of the installed layout
# (`cmake --install`, stripped): `--target installer` gives
# QUARN-Backup-Tavorin-<version>-setup.exe, `--target portable-zip`
# QUARN-Backup-Tavorin-<version>-windows-x64.zip, both in the build folder.

# A constant's value as the program's header spells it (`name = "text"` or `name = 123`), so that the
# installer and the program never disagree.
function(quarn_header_constant out header name)
  file(STRINGS ${CMAKE_SOURCE_DIR}/${header} line REGEX "[ *]${name} = ")
  if(NOT line MATCHES "${name} = \"?([^\";\\]*)")
    message(FATAL_ERROR "no constant ${name} in ${header}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
quarn_header_constant(QUARN_APP_ID src/shell/app_identity.h APP_ID)
quarn_header_constant(QUARN_MINIMUM_RUNTIME src/shell/missing_runtime_webview2.h MINIMUM_RUNTIME_VERSION)
quarn_header_constant(QUARN_RUNTIME_PAGE src/shell/missing_runtime_webview2.h RUNTIME_DOWNLOAD_PAGE)
quarn_header_constant(QUARN_INSTALLER_NOTICE_FILE src/shell/missing_runtime_webview2.h INSTALLER_NOTICE_FILE)

set(QUARN_PACKAGE_NAME "QUARN-Backup-Tavorin-${PROJECT_VERSION}")
set(QUARN_INSTALLER ${CMAKE_BINARY_DIR}/${QUARN_PACKAGE_NAME}-setup.exe)
set(QUARN_PORTABLE_ZIP ${CMAKE_BINARY_DIR}/${QUARN_PACKAGE_NAME}-windows-x64.zip)
# The zip holds one folder named as the installed one, so unpacking it never spills files around.
set(QUARN_PACKAGE_FOLDER "QUARN Backup Tavorin")
set(QUARN_STAGE_ROOT ${CMAKE_BINARY_DIR}/package)
set(QUARN_STAGE "${QUARN_STAGE_ROOT}/${QUARN_PACKAGE_FOLDER}")
set(QUARN_STAGE_STAMP ${QUARN_STAGE_ROOT}/staged.stamp)

# Laid out afresh each time, so a file the install rules no longer name is not shipped.
add_custom_command(OUTPUT ${QUARN_STAGE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUARN_STAGE_ROOT}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${QUARN_STAGE} --strip
  COMMAND ${CMAKE_COMMAND} -E touch ${QUARN_STAGE_STAMP}
  DEPENDS ${QUARN_PROGRAMS} ${QUARN_WEBVIEW2_LOADER} ${QUARN_WEBVIEW2_LICENSE}
          ${CMAKE_SOURCE_DIR}/resources/index.html ${CMAKE_SOURCE_DIR}/resources/logo.ico
  COMMENT "Staging the installed layout" VERBATIM)

add_custom_command(OUTPUT ${QUARN_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${QUARN_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QUARN_PORTABLE_ZIP} --format=zip ${QUARN_PACKAGE_FOLDER}
  WORKING_DIRECTORY ${QUARN_STAGE_ROOT}
  DEPENDS ${QUARN_STAGE_STAMP}
  COMMENT "Packing ${QUARN_PACKAGE_NAME}-windows-x64.zip" VERBATIM)
add_custom_target(portable-zip DEPENDS ${QUARN_PORTABLE_ZIP})

find_program(QUARN_MAKENSIS makensis)
if(QUARN_MAKENSIS)
  set(nsi ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi)
  add_custom_command(OUTPUT ${QUARN_INSTALLER}
    COMMAND ${QUARN_MAKENSIS} -V2 -WX
            "-DVERSION=${PROJECT_VERSION}"
            "-DVERSION_QUAD=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${QUARN_VERSION_PATCH}.0"
            "-DSTAGE=${QUARN_STAGE}" "-DOUTFILE=${QUARN_INSTALLER}" "-DICON=${CMAKE_SOURCE_DIR}/resources/logo.ico"
            "-DPUBLISHER=${QUARN_PUBLISHER}" "-DAPP_ID=${QUARN_APP_ID}"
            "-DMINIMUM_RUNTIME=${QUARN_MINIMUM_RUNTIME}" "-DRUNTIME_PAGE=${QUARN_RUNTIME_PAGE}"
            "-DINSTALLER_NOTICE_FILE=${QUARN_INSTALLER_NOTICE_FILE}"
            ${nsi}
    DEPENDS ${QUARN_STAGE_STAMP} ${nsi}
    COMMENT "Building ${QUARN_PACKAGE_NAME}-setup.exe" VERBATIM)
  add_custom_target(installer DEPENDS ${QUARN_INSTALLER})
else()
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E echo "makensis not found: scripts/setup.sh installs the nsis package"
    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()
