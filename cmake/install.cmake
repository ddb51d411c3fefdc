# Install layout and the Debian package: programs a user or an MCP host
# starts go to bin/, helpers that only a parent starts to lib/tamsel/.
# lib/ rather than a multiarch folder: tamsel-mcp finds its helpers at ../lib/tamsel.
set(TAMSEL_HELPER_DIR "lib/tamsel")

install(TARGETS tamsel-mcp tamsel-record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tamsel-cu tamsel-cu-sim tamsel-launch RUNTIME DESTINATION ${TAMSEL_HELPER_DIR})
install(FILES README.md docs/protocol.md docs/agents.md docs/linux.md docs/scenes.md docs/capture-example.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian ships manual pages compressed (gzip -9n: no name or time stamp,
# so the package is the same from build to build).
file(GLOB TAMSEL_MAN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(TAMSEL_MAN_PAGES_GZ)
foreach(page ${TAMSEL_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(gz ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${page} > ${gz}
                     DEPENDS ${page}
                     VERBATIM)
  list(APPEND TAMSEL_MAN_PAGES_GZ ${gz})
endforeach()
add_custom_target(tamsel-man-pages ALL DEPENDS ${TAMSEL_MAN_PAGES_GZ})
install(FILES ${TAMSEL_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tamsel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Tamsel developers <tamsel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lets an automated agent observe and operate desktop applications")
set(CPACK_PACKAGE_DESCRIPTION
    "The Tamsel helper (tamsel-cu) observes windows, menus and dialogs of other applications as numbered element records through AT-SPI2 and X11, acts on them and says whether every action was delivered and verified. tamsel-mcp offers it to MCP hosts over stdio.")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Every file root-owned and writable by root alone: the parent check accepts
# only such executables.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_STRIP_FILES ON)
include(CPack)
