# What `cmake --install` puts under the prefix, and the Debian package that
# CPack builds from the same rules (`cpack --preset default`).
include(GNUInstallDirs)

install(TARGETS quarvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${QUARVEL_SHARE_DIR}/man/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUARVEL_SHARE_DIR}/bash-completion/completions/quarvel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${QUARVEL_SHARE_DIR}/zsh/vendor-completions/_quarvel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${QUARVEL_SHARE_DIR}/fish/vendor_completions.d/quarvel.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel)
set(CPACK_PACKAGE_VENDOR "Quarvel developers")
set(CPACK_PACKAGE_CONTACT "Quarvel developers <quarvel@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn one declarative file per application into Kubernetes manifests")
set(CPACK_PACKAGE_DESCRIPTION
    "quarvel creates a project-ci.yaml for an application from defaults or from a
built-in catalogue of project templates, renders it into Kubernetes manifests
and deploys them with kubectl under environment governance. It also writes
compliance policies, audit settings and SSO manifests for platform teams.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quarvel)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS kubectl)
# The static binary needs no shared library; other builds list what they link.
if(NOT QUARVEL_STATIC_BINARY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The package version is the one the build wrote into the binary, read when
# cpack runs (see cmake/PackageVersion.cmake).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(QUARVEL_BUILDINFO_VERSION_FILE ${PROJECT_BINARY_DIR}/generated/version.txt)
configure_file(cmake/PackageVersion.cmake.in ${PROJECT_BINARY_DIR}/PackageVersion.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/PackageVersion.cmake)
include(CPack)
