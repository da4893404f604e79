# `cmake --build build --target package` writes a Debian package of the programs, the page, the
# icon, the desktop entry, the AppStream metadata, the man pages and the completion. Its
# dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn-backup-tavorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QUARN")
set(CPACK_PACKAGE_CONTACT "QUARN <support@quarn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps your Minecraft Bedrock worlds backed up")
set(CPACK_PACKAGE_DESCRIPTION "Finds the worlds of Minecraft Bedrock Edition, copies a chosen world into a dated
snapshot folder on demand or after each play session, keeps the newest snapshots, restores,
renames and exports them as .mcworld files. A small window, a tray icon and the quarn command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Installed below /usr through DESTDIR, so that the desktop entry names /usr/bin, not the staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
# The removal takes away the log-on entries that start the removed program.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/linux/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
