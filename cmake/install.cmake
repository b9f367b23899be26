# What the packages and other builds take from this one: the install rules
# of the executables, the files that name the tools for the end-to-end
# tests of another build, and the Windows .zip. Included by the top-level
# CMakeLists.txt after cmake/static-tools.cmake and before cmake/docs.cmake.

# The packages pick the executables by install component
# (cmake/cpack-options.cmake.in): the .deb and a plain installation the
# dynamically linked tools, the .tar.gz the static ones where they are
# built.
set(SEGACOPIER_PROGRAMS_COMPONENT programs)
set(SEGACOPIER_STATIC_COMPONENT static-programs)
if(WIN32)
  # Windows: the executables at the top of the installed tree (and of the .zip).
  install(TARGETS ${SEGACOPIER_TOOLS} RUNTIME DESTINATION .
    COMPONENT ${SEGACOPIER_PROGRAMS_COMPONENT})
else()
  install(TARGETS ${SEGACOPIER_TOOLS} RUNTIME DESTINATION bin
    COMPONENT ${SEGACOPIER_PROGRAMS_COMPONENT})
endif()
if(SEGACOPIER_STATIC)
  list(TRANSFORM SEGACOPIER_TOOLS APPEND -static OUTPUT_VARIABLE static_tools)
  install(TARGETS ${static_tools} RUNTIME DESTINATION bin
    COMPONENT ${SEGACOPIER_STATIC_COMPONENT} EXCLUDE_FROM_ALL)
endif()

# What another build needs to run these tools in its end-to-end tests: their
# paths (E2E_VARNOK for varnok, and so on), the emulator that starts them
# (none for a native build) and their system. static/e2e-tools.cmake names
# the static copies, for end-to-end tests of those.
# e2e_tools_file FILE SUFFIX: writes FILE for the tools whose targets are
# named TOOL SUFFIX.
function(e2e_tools_file file suffix)
  set(content "")
  foreach(tool IN LISTS SEGACOPIER_TOOLS)
    string(TOUPPER "${tool}" name)
    string(APPEND content "set(E2E_${name} \"$<TARGET_FILE:${tool}${suffix}>\")\n")
  endforeach()
  string(APPEND content "set(E2E_LAUNCHER \"${CMAKE_CROSSCOMPILING_EMULATOR}\")
set(E2E_TOOLS_SYSTEM \"${CMAKE_SYSTEM_NAME}\")
")
  file(GENERATE OUTPUT "${file}" CONTENT "${content}")
endfunction()
e2e_tools_file(${CMAKE_BINARY_DIR}/e2e-tools.cmake "")
if(SEGACOPIER_STATIC)
  e2e_tools_file(${CMAKE_BINARY_DIR}/static/e2e-tools.cmake -static)
endif()


# Windows: a .zip of the three executables, their documentation (the
# README, the guide and, from cmake/docs.cmake, the manual pages as HTML) and
# the licence, made by cpack in the build directory (cmake/docs.cmake
# includes CPack).
if(WIN32)
  # The Markdown files with CRLF line ends, as Notepad and the other editors
  # of Windows expect them: copies made when CMake runs, in crlf/.
  foreach(doc README.md docs/guide.md)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${doc})
      file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${doc} doc_text)
      string(REPLACE "\r\n" "\n" doc_text "${doc_text}")
      string(REPLACE "\n" "\r\n" doc_text "${doc_text}")
      file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/crlf/${doc} CONTENT "@doc_text@" @ONLY)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${doc})
    endif()
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/crlf/README.md LICENSE DESTINATION .)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/guide.md)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/crlf/docs/guide.md DESTINATION docs)
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/docs/layout.svg)
    install(FILES docs/layout.svg DESTINATION docs)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
