# What gets installed, and the packages made of it with CPack: a .deb from
# the Linux build (cpack -G DEB), a .zip from the Windows one (cpack -G ZIP).
if(WIN32)
  install(TARGETS aclgraft RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  install(TARGETS aclgraft RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ACLGRAFT_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/aclgraft)
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME aclgraft)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Aclgraft")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies the access lists of files and directories onto others")
set(CPACK_PACKAGE_CONTACT "Aclgraft developers <aclgraft@localhost>")
set(CPACK_PACKAGE_FILE_NAME aclgraft-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "copies the access lists of files and directories onto others\n For every entry that a source pattern matches, writes its POSIX access\n ACL (and a directory's default ACL) onto the entry that a destination\n pattern names, descending into directories with -d.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the libraries' packages, as dpkg-shlibdeps finds them
include(CPack)
