# What `cmake --install` puts under the prefix, and the two Debian packages
# that CPack makes of it (scripts/package builds them for release), one per
# install component:
#
#   client (package sorvo): the program and everything about it
#     bin/sorvo
#     share/man/man1/sorvo.1.gz, sorvo-*.1.gz     (from the docs generator)
#     share/bash-completion/completions/sorvo     (from the docs generator)
#     share/zsh/vendor-completions/_sorvo         (from the docs generator)
#     share/fish/vendor_completions.d/sorvo.fish  (from the docs generator)
#     share/doc/sorvo/copyright, changelog.gz
#   sandbox (package sorvo-sandbox): the stand-in for the service, a tool
#   for developers and scripts that most users of sorvo never need
#     bin/sorvo-sandbox
#     share/man/man1/sorvo-sandbox.1.gz           (from the docs generator)
#     share/doc/sorvo-sandbox/copyright, changelog.gz
#
# Only these: the layer libraries, their headers and the test programs have
# no install rules. `cmake --install` installs both components.
include(GNUInstallDirs)

set(SORVO_MAINTAINER "The sorvo developers <sorvo@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(SORVO_HOMEPAGE "https://sorvo.app" CACHE STRING
    "Homepage named in the Debian package and its copyright file (may be empty)")

# Files of the package that the build makes: compressed man pages and
# changelog, the copyright file.
set(SORVO_PACKAGE_STAGING ${CMAKE_BINARY_DIR}/package)

# Directories the install creates get 0755 whatever the umask of the one who
# builds: the package carries them as they are.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(sandbox_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/sorvo-sandbox)

install(TARGETS sorvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(TARGETS sorvo-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sandbox)

if(TARGET sorvo_docs)
  # The generator writes plain pages; they are installed compressed. It
  # touches its stamp whenever it has rewritten the staging tree, and only
  # then are the pages compressed again (those that changed).
  set(man_stamp ${SORVO_PACKAGE_STAGING}/man.stamp)
  add_custom_command(
    OUTPUT ${man_stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SORVO_DOCS_STAGING}/man
            -DOUTPUT_DIR=${SORVO_PACKAGE_STAGING}/man -P ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${man_stamp}
    DEPENDS sorvo_docs ${SORVO_DOCS_STAMP} ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
    COMMENT "Compressing the man pages"
    VERBATIM)
  add_custom_target(sorvo_man_pages ALL DEPENDS ${man_stamp})
  install(DIRECTORY ${SORVO_PACKAGE_STAGING}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}
          COMPONENT client
          FILES_MATCHING PATTERN "*.gz" PATTERN "sorvo-sandbox.1.gz" EXCLUDE)
  install(FILES ${SORVO_PACKAGE_STAGING}/man/man1/sorvo-sandbox.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sandbox)
  install(FILES ${SORVO_DOCS_STAGING}/bash-completion/completions/sorvo
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT client)
  install(FILES ${SORVO_DOCS_STAGING}/zsh/vendor-completions/_sorvo
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT client)
  install(FILES ${SORVO_DOCS_STAGING}/fish/vendor_completions.d/sorvo.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT client)
endif()

# The copyright file in Debian's machine-readable form, its license text
# taken from LICENSE: the permission paragraphs, each line indented by one
# space and an empty line written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
string(FIND "${license_text}" "Permission is hereby granted" permission_start)
string(SUBSTRING "${license_text}" ${permission_start} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
if(SORVO_HOMEPAGE)
  set(copyright_source "Source: ${SORVO_HOMEPAGE}\n")
else()
  set(copyright_source "")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${SORVO_PACKAGE_STAGING}/copyright @ONLY)

# The package's version is SORVO_VERSION without a Debian revision, as its
# packaging lives in this tree: a native package, whose changelog lintian
# wants as changelog.gz. (A version such as 0.4.0-1 would mark a repackaged
# upstream release and make it want changelog.Debian.gz instead.)
add_custom_command(
  OUTPUT ${SORVO_PACKAGE_STAGING}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR}/packaging/changelog
          -DOUTPUT=${SORVO_PACKAGE_STAGING}/changelog.gz -P ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_CURRENT_LIST_DIR}/gzip.cmake
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(sorvo_changelog ALL DEPENDS ${SORVO_PACKAGE_STAGING}/changelog.gz)
# Each package carries both under its own name, as Debian wants of every
# package; they come from the one tree, so they are the same files.
install(FILES ${SORVO_PACKAGE_STAGING}/copyright ${SORVO_PACKAGE_STAGING}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT client)
install(FILES ${SORVO_PACKAGE_STAGING}/copyright ${SORVO_PACKAGE_STAGING}/changelog.gz
        DESTINATION ${sandbox_docdir} COMPONENT sandbox)

# Everything the install copies, for a build that needs no more than that
# (scripts/package skips the test programs).
add_custom_target(sorvo_install_files)
add_dependencies(sorvo_install_files sorvo sorvo-sandbox sorvo_changelog)
if(TARGET sorvo_man_pages)
  add_dependencies(sorvo_install_files sorvo_man_pages)
endif()

# The Debian packages: `cpack -G DEB` in the build directory makes both.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvo)
set(CPACK_PACKAGE_VERSION ${SORVO_VERSION})
set(CPACK_PACKAGE_VENDOR "The sorvo developers")
set(CPACK_PACKAGE_CONTACT ${SORVO_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${SORVO_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client sandbox)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME sorvo)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME sorvo-sandbox)
# Both are built from this one source tree.
set(CPACK_DEBIAN_PACKAGE_SOURCE sorvo)
# Each package's description: its summary line, then the extended text in
# lines of at most 80 columns, paragraphs apart. (CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset: CPack would put that one summary on top of both.)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION [[
command-line client for the Sorvo product-feedback service
sorvo signs in once through the browser (OAuth 2.0 device flow), picks a
workspace and project, then feeds raw feedback in as captures, reviews the
feature requests the service derives from them (ranked by RIGE score),
answers their solution paths to have specs drafted, and reads, downloads and
locks those specs.

Tokens live in the desktop keyring (Secret Service over D-Bus), settings in a
small TOML file. Output is an aligned table, the service's raw JSON or bare
identifiers; the exit status tells the kind of failure.
]])
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION [[
local stand-in for the Sorvo service, for trying sorvo out
sorvo-sandbox answers every endpoint of the Sorvo product-feedback service on
127.0.0.1, all in memory, with seed data to work on: a user, workspaces,
projects, feature requests with their solution paths, specs and data sources.
It approves device sign-ins on a page of its own (or by itself), lets access
tokens expire after a lifetime of your choosing and forgets everything when it
stops.

It is meant for trying the sorvo client out and for testing scripts that use
it, without an account at the service.
]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SORVO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the binaries' shared libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open opens the sign-in page; any one Secret Service keeps the tokens
# (or SORVO_TOKEN does without). A machine that has one of these three gets
# no second: two providers race for the bus name (kwalletd5 is in
# libkf5wallet-bin). The sandbox needs neither.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring | libkf5wallet-bin | keepassxc")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS sorvo-sandbox)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# Builds the packages from this build's binaries and checks what a user gets.
# An instrumented build is not something to ship, and the fuzzing build has
# other purposes, so only ordinary builds test their package.
if(NOT SORVO_SANITIZE AND NOT SORVO_TSAN AND NOT SORVO_FUZZ)
  if(TARGET sorvo_docs)
    set(package_docs 1)
  else()
    set(package_docs 0)
  endif()
  add_test(NAME package COMMAND ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh)
  set_tests_properties(package PROPERTIES
    LABELS package
    TIMEOUT 600
    ENVIRONMENT "SORVO_PACKAGE_BUILD=${CMAKE_BINARY_DIR};SORVO_PACKAGE_VERSION=${SORVO_VERSION};SORVO_PACKAGE_MAINTAINER=${SORVO_MAINTAINER};SORVO_PACKAGE_DOCS=${package_docs}")
endif()
