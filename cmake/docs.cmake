# Manual pages (as HTML in the Windows .zip), bash completion, the changelog,
# the licence and the binary packages (CPack).
#
# Included once, at the end of the top-level CMakeLists.txt, after the
# install() rules of the executables. It ends with include(CPack), so every
# CPACK_ setting of the project must be made before this file is included.
#
# Packages, on a system with dpkg (one command, from the source tree):
#   cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DSEGACOPIER_BUILD_TESTS=OFF \
#     && cmake --build build/package --target package
# writes build/package/segacopier-<version>-linux-<processor>.tar.gz, whose
# tools are linked statically (SEGACOPIER_STATIC), and
# build/package/segacopier_<version>_<arch>.deb, whose tools are the same
# object files linked dynamically.

include(GNUInstallDirs)

set(SEGACOPIER_PAGES varnok tildra oskrim segacopier)

# The footer of each page (the .TH line) names the package version. The
# page is installed with this build's version filled in there, so that a
# page never names another version than its binary; the source keeps a
# version of its own for reading it in the tree, which scripts/check-docs.sh
# holds to the project's. man-versioned/PAGE.1 in the build directory is
# that page.
foreach(page IN LISTS SEGACOPIER_PAGES)
  set(page_source "${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.1")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${page_source}")
  file(READ "${page_source}" page_text)
  string(REGEX REPLACE "^(\\.TH [^\n]* \"segacopier )[0-9][0-9.]*\"" "\\1${PROJECT_VERSION}\""
    versioned_text "${page_text}")
  if(NOT versioned_text MATCHES "^\\.TH [^\n]* \"segacopier ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "docs/man/${page}.1 does not start with a .TH line whose footer is "
                        "\"segacopier VERSION\"")
  endif()
  # Written only when it changes; the text goes in as it is.
  file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/man-versioned/${page}.1"
    CONTENT "@versioned_text@" @ONLY)
endforeach()

if(WIN32)
  # Windows has no man: the .zip carries the pages as HTML, docs/PAGE.html,
  # made by mandoc when the tools are built (one file each, its style sheet
  # inside). They are where a Windows user reads the DIAGNOSTICS.
  option(SEGACOPIER_HTML_PAGES "Put the manual pages into the .zip as HTML (needs mandoc)" ON)
  if(SEGACOPIER_HTML_PAGES)
    find_program(SEGACOPIER_MANDOC mandoc)
    if(NOT SEGACOPIER_MANDOC)
      message(FATAL_ERROR "mandoc, which makes the HTML manual pages of the .zip, is not found "
                          "(Debian: apt-get install mandoc); -DSEGACOPIER_HTML_PAGES=OFF leaves "
                          "the pages out")
    endif()
    set(html_pages)
    foreach(page IN LISTS SEGACOPIER_PAGES)
      set(source "${CMAKE_CURRENT_BINARY_DIR}/man-versioned/${page}.1")
      set(html "${CMAKE_CURRENT_BINARY_DIR}/html/${page}.html")
      # mandoc writes to standard output: the shell-free way to put that in
      # a file is a small CMake script.
      add_custom_command(
        OUTPUT "${html}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/html"
        COMMAND "${CMAKE_COMMAND}" -DMANDOC=${SEGACOPIER_MANDOC} -DSOURCE=${source}
                -DOUTPUT=${html} -P "${CMAKE_CURRENT_LIST_DIR}/mandoc-html.cmake"
        DEPENDS "${source}" "${CMAKE_CURRENT_LIST_DIR}/mandoc-html.cmake"
        COMMENT "Making the HTML manual page ${page}.html"
        VERBATIM)
      list(APPEND html_pages "${html}")
    endforeach()
    add_custom_target(htmlpages ALL DEPENDS ${html_pages})
    install(FILES ${html_pages} DESTINATION docs)
  endif()
endif()

if(NOT WIN32)
  # Manual pages, compressed as Debian's policy asks when gzip is there
  # (man reads both forms).
  find_program(SEGACOPIER_GZIP gzip)
  set(pages_installed)
  foreach(page IN LISTS SEGACOPIER_PAGES)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/man-versioned/${page}.1")
    if(SEGACOPIER_GZIP)
      set(plain "${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1")
      set(packed "${plain}.gz")
      add_custom_command(
        OUTPUT "${packed}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/man"
        COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
        COMMAND "${SEGACOPIER_GZIP}" -9 -n -f "${plain}"
        DEPENDS "${source}"
        COMMENT "Compressing the manual page ${page}(1)"
        VERBATIM)
      list(APPEND pages_installed "${packed}")
    else()
      list(APPEND pages_installed "${source}")
    endif()
  endforeach()
  if(SEGACOPIER_GZIP)
    add_custom_target(manpages ALL DEPENDS ${pages_installed})
  endif()
  install(FILES ${pages_installed} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

  # bash-completion loads completion/<command> when <command> is first completed.
  install(
    FILES completion/varnok completion/tildra completion/oskrim completion/segacopier
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

  # The changelog, in Debian's format, as changelog.gz: the name a
  # Debian-native package gives it, compressed like the pages (gzip -9n, so
  # that the bytes do not depend on the time of the build).
  set(changelog_source "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog")
  if(SEGACOPIER_GZIP)
    set(changelog "${CMAKE_CURRENT_BINARY_DIR}/doc/changelog")
    add_custom_command(
      OUTPUT "${changelog}.gz"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/doc"
      COMMAND "${CMAKE_COMMAND}" -E copy "${changelog_source}" "${changelog}"
      COMMAND "${SEGACOPIER_GZIP}" -9 -n -f "${changelog}"
      DEPENDS "${changelog_source}"
      COMMENT "Compressing the changelog"
      VERBATIM)
    add_custom_target(changelog ALL DEPENDS "${changelog}.gz")
    install(FILES "${changelog}.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  else()
    install(FILES "${changelog_source}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  endif()

  # The licence. A Debian package carries it as the file copyright, in the
  # machine-readable format (DEP-5), and holds no other licence file; the
  # .tar.gz and an installation without a package carry LICENSE. Each goes
  # to the documentation directory in its own install component, and the
  # package generators pick theirs (cmake/cpack-options.cmake.in).
  set(SEGACOPIER_LICENCE_COMPONENT licence)
  set(SEGACOPIER_DEFAULT_COMPONENT "${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME}")
  if(NOT SEGACOPIER_DEFAULT_COMPONENT)
    set(SEGACOPIER_DEFAULT_COMPONENT Unspecified)
  endif()
  set(SEGACOPIER_DEBIAN_COMPONENT debian-copyright)
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}"
    COMPONENT ${SEGACOPIER_LICENCE_COMPONENT})
  # The README goes with it: the .tar.gz has no package manager to say what
  # it is. (The .deb has its description for that.)
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}"
    COMPONENT ${SEGACOPIER_LICENCE_COMPONENT})

  # copyright, made from LICENSE when CMake runs, so that the two never
  # differ: the holder from its "Copyright (c)" line, the text that follows
  # as the Expat licence, one space in front of each line and a "." for
  # each empty one.
  file(READ "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE" licence_text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
  if(NOT licence_text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line followed by an empty line and "
                        "the licence text")
  endif()
  set(licence_holder "${CMAKE_MATCH_1}")
  string(REPLACE "\n" "\n " licence_body " ${CMAKE_MATCH_2}")
  # Twice: a replacement does not see the empty line right after another.
  string(REPLACE "\n \n" "\n .\n" licence_body "${licence_body}")
  string(REPLACE "\n \n" "\n .\n" licence_body "${licence_body}")
  set(copyright_text
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${licence_holder}
License: Expat
${licence_body}
")
  # Written only when it changes; the text goes in as it is.
  set(copyright "${CMAKE_CURRENT_BINARY_DIR}/doc/copyright")
  file(CONFIGURE OUTPUT "${copyright}" CONTENT "@copyright_text@" @ONLY)
  # Left out of a plain installation (EXCLUDE_FROM_ALL): the .deb asks for it.
  install(FILES "${copyright}" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
    COMPONENT ${SEGACOPIER_DEBIAN_COMPONENT} EXCLUDE_FROM_ALL)
endif()

# Package metadata, common to every generator. Values set before this file
# is included are kept.
macro(segacopier_default variable)
  if(NOT DEFINED ${variable})
    set(${variable} ${ARGN})
  endif()
endmacro()

segacopier_default(CPACK_PACKAGE_NAME "segacopier")
segacopier_default(CPACK_PACKAGE_VENDOR "segacopier")
segacopier_default(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
segacopier_default(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "convert SEGA Mega Drive games between plain, .smd, FE and MGD2 layouts")
# Lines of at most 72 characters: the Debian description keeps them.
segacopier_default(CPACK_PACKAGE_DESCRIPTION
  "varnok converts an FE piece set (Flying Eagle and Double Pro Fighter\n\
copiers: prefix.1, prefix.2, ...) into MGD2 image files, one per 8 Mbit\n\
(prefixA.008 for an 8 Mbit game, prefixA.018 and prefixB.018 for 16\n\
Mbit, prefixA.038, prefixB.038, ... from 24 Mbit), and tildra converts\n\
MGD2 image files back into an FE piece set. oskrim copies a byte range\n\
of one file over the start of another, for instance to cut a header off\n\
an image. segacopier converts a game between a plain image, an .smd\n\
file, an FE piece set and MGD2 image files in every direction, puts\n\
them on floppy disk images for the copier's drive or its USB floppy\n\
emulator, and tells what an image is: its layout, its game header, its\n\
checksum, and the CRC32 and SHA-1 that the ROM databases list.")
segacopier_default(CPACK_STRIP_FILES ON)

# The project's own list, which also signs packaging/changelog. Whoever
# builds and distributes the package under their own name sets theirs here.
set(SEGACOPIER_PACKAGE_MAINTAINER "segacopier developers <segacopier-devel@lists.segacopier.org>"
  CACHE STRING "Maintainer named in the Debian package")
segacopier_default(CPACK_PACKAGE_CONTACT "${SEGACOPIER_PACKAGE_MAINTAINER}")
segacopier_default(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")

if(NOT WIN32)
  # The generators are this file's own on every system but Windows.
  set(CPACK_GENERATOR "TGZ;DEB")

  # The .tar.gz is named by its system and processor, as uname -s and -m
  # show them (segacopier-1.0.0-linux-x86_64.tar.gz), so that each
  # download says where it runs; 32-bit ARM is named by its ABI, armhf
  # (uname -m says armv7l or armv8l there). Its top directory has the same
  # name.
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" archive_system)
  set(archive_processor "${CMAKE_SYSTEM_PROCESSOR}")
  if(archive_processor MATCHES "^(AMD64|amd64)$")
    set(archive_processor x86_64)
  elseif(archive_processor MATCHES "^arm64$")
    set(archive_processor aarch64)
  elseif(archive_processor MATCHES "^arm")
    set(archive_processor armhf)
  endif()
  segacopier_default(CPACK_PACKAGE_FILE_NAME
    "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${archive_system}-${archive_processor}")

  # Debian package: installs under /usr.
  segacopier_default(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SEGACOPIER_PACKAGE_MAINTAINER}")
  segacopier_default(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  segacopier_default(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  segacopier_default(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
  segacopier_default(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
  segacopier_default(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The components of each package: the .deb takes the dynamically linked
  # tools and copyright in place of LICENSE; the .tar.gz the statically
  # linked tools (where they are built) and LICENSE.
  if(SEGACOPIER_STATIC)
    set(SEGACOPIER_ARCHIVE_PROGRAMS "${SEGACOPIER_STATIC_COMPONENT}")
  else()
    set(SEGACOPIER_ARCHIVE_PROGRAMS "${SEGACOPIER_PROGRAMS_COMPONENT}")
  endif()
  configure_file("${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake.in"
    "${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake" @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake")
  # A cross build names the architecture of its target (set by its
  # toolchain file); a native build takes the one dpkg reports.
  if(DEFINED SEGACOPIER_DEBIAN_ARCHITECTURE)
    segacopier_default(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${SEGACOPIER_DEBIAN_ARCHITECTURE}")
  endif()
  if(NOT DEFINED CPACK_DEBIAN_PACKAGE_DEPENDS AND NOT DEFINED CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    find_program(SEGACOPIER_DPKG_SHLIBDEPS dpkg-shlibdeps)
    # dpkg-shlibdeps knows only the libraries of this machine's architecture.
    if(SEGACOPIER_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
      # The libraries the executables are linked with, at the versions found.
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
    endif()
  endif()
endif()

# CPack is included once. The Windows build includes it already, with the
# settings of its .zip; anywhere else an earlier include would have been
# made without the settings above.
if(NOT CPack_CMake_INCLUDED)
  include(CPack)
elseif(NOT WIN32)
  message(WARNING "CPack was included before cmake/docs.cmake, so the settings of the .tar.gz "
                  "and .deb packages are lost: include(CPack) only through cmake/docs.cmake.")
endif()
