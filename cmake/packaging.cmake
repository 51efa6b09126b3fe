# The Debian package, made by CPack (scripts/package): the program, its
# manual page, the bash completion, a copyright file and a changelog, with
# the libraries it needs worked out by dpkg-shlibdeps.

set(KVREF_MAINTAINER "kvref maintainers <maintainers@users.noreply.c-seed-9e018a40.example>"
  CACHE STRING "The package's maintainer, as \"Name <address>\"")

# Debian keeps manual pages and changelogs compressed; -n leaves the time
# out so that the same sources give the same package.
set(KVREF_MANPAGE_GZ ${CMAKE_CURRENT_BINARY_DIR}/kvref.1.gz)
set(KVREF_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${KVREF_MANPAGE_GZ}
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/doc/kvref.1
          ${KVREF_MANPAGE_GZ}
  DEPENDS doc/kvref.1 VERBATIM)
add_custom_command(OUTPUT ${KVREF_CHANGELOG_GZ}
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_CURRENT_BINARY_DIR}/changelog
          ${KVREF_CHANGELOG_GZ}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(kvref_docs ALL DEPENDS ${KVREF_MANPAGE_GZ} ${KVREF_CHANGELOG_GZ})

install(FILES ${KVREF_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/kvref.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kvref)
# The copyright file carries LICENSE, in the indented form Debian's format
# asks for (an empty line is " .").
file(READ LICENSE KVREF_LICENSE_TEXT)
string(STRIP "${KVREF_LICENSE_TEXT}" KVREF_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" KVREF_LICENSE_TEXT "${KVREF_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " KVREF_LICENSE_TEXT " ${KVREF_LICENSE_TEXT}")
configure_file(packaging/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${KVREF_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kvref)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvref)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KVREF_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "make reference and thumbnail Palm databases from photographs")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "kvref turns a JPEG photograph into the two Palm OS databases a handheld's
picture viewer reads: a reference database carrying the photograph's bytes
and a thumbnail database with an 80 x 60 thumbnail and a caption. It asks
three questions at the terminal, or converts many photographs at once with
its make command; show and extract read the databases back.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded only when a HEIF picture is read or a colour profile used, so not
# among the libraries dpkg-shlibdeps finds.
set(KVREF_LOADED_LATER)
if(KVREF_HEIF_AT_FIRST_USE)
  list(APPEND KVREF_LOADED_LATER "libheif1 (>= ${HEIF_VERSION})")
endif()
if(KVREF_LCMS_AT_FIRST_USE)
  list(APPEND KVREF_LOADED_LATER "liblcms2-2 (>= ${LCMS2_VERSION})")
endif()
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${KVREF_LOADED_LATER}")
# The completion file does nothing without bash-completion's loader.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
