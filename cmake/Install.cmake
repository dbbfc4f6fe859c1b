# Installing Zizarer as a Linux desktop application, and its .deb.
#
#   cmake --install build [--prefix /usr/local]      (make install)
#   cd build && cpack -G DEB                          (make package)
#
# The four programs go to bin/, side by side, so the application finds its
# helpers beside its own executable as it does in the build folder.
# Benchmarks, the developer tools and the test programs stay in the build
# folder. The desktop entry, the icons (drawn by make_brand_icon at build
# time), the AppStream file, a manual page for each program, the copyright
# file and the changelog go to share/.
#
# `zizarer_installed` builds just what is installed (make install and make
# package build that target, not the benchmarks and tests).
include(GNUInstallDirs)
# Installing (and CPack's packaging step) builds nothing more: what is
# installed is built first, by zizarer_installed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The day of the release the AppStream file names; change with the version.
set(ZIZARER_RELEASE_DATE "2026-12-18")

install(TARGETS zizarer quarryd larkspool zizarer-mcp
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT application)

set(ZIZARER_LINUX_RESOURCES ${PROJECT_SOURCE_DIR}/app/resources/linux)
# The desktop file's name is the AppStream component id, as software centres
# and Wayland docks pair them (the program sets it as its desktop file name).
install(FILES ${ZIZARER_LINUX_RESOURCES}/com.brackenmoor.zizarer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT application)
configure_file(${ZIZARER_LINUX_RESOURCES}/com.brackenmoor.zizarer.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/share/metainfo/com.brackenmoor.zizarer.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/metainfo/com.brackenmoor.zizarer.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT application)

# The application icon in the sizes of the hicolor theme, drawn offscreen.
set(ZIZARER_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icons)
foreach(size IN LISTS ZIZARER_ICON_SIZES)
  set(folder ${CMAKE_BINARY_DIR}/share/icons/hicolor/${size}x${size}/apps)
  add_custom_command(
    OUTPUT ${folder}/zizarer.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:make_brand_icon> ${folder}/zizarer.png ${size}
    DEPENDS make_brand_icon
    COMMENT "Drawing the ${size}x${size} application icon"
    VERBATIM)
  list(APPEND icons ${folder}/zizarer.png)
endforeach()
add_custom_target(zizarer_icons ALL DEPENDS ${icons})
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/icons/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT application)

# Manual pages and the changelog, compressed as Debian wants them (gzip -9n:
# no name or time stamp in the header, so the files are reproducible).
set(ZIZARER_MANUAL_PAGES zizarer quarryd larkspool zizarer-mcp)
set(compressed)
foreach(page IN LISTS ZIZARER_MANUAL_PAGES)
  set(source ${ZIZARER_LINUX_RESOURCES}/man/${page}.1)
  set(output ${CMAKE_BINARY_DIR}/share/man/man1/${page}.1.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man/man1
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed ${output})
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/share/doc/zizarer/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/doc/zizarer
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${ZIZARER_LINUX_RESOURCES}/changelog ${changelog}
  DEPENDS ${ZIZARER_LINUX_RESOURCES}/changelog
  VERBATIM)
add_custom_target(zizarer_documents ALL DEPENDS ${compressed} ${changelog})
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/man/
        DESTINATION ${CMAKE_INSTALL_MANDIR} COMPONENT application)
install(FILES ${ZIZARER_LINUX_RESOURCES}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zizarer COMPONENT application)

install(FILES ${ZIZARER_LINUX_RESOURCES}/lintian-overrides RENAME zizarer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT application)

add_custom_target(zizarer_installed
  DEPENDS zizarer quarryd larkspool zizarer-mcp zizarer_icons zizarer_documents)

# The Debian package: the same files under /usr, its library dependencies
# found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zizarer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zizarer")
set(CPACK_PACKAGE_CONTACT "Zizarer <zizarer@brackenmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "See where disk space goes and free it without surprises")
# The long description, in lines of at most 80 characters as Debian's
# control format wants them (CPack keeps the line feeds).
set(CPACK_PACKAGE_DESCRIPTION
    "Zizarer scans a folder or a volume into a size tree and draws it as a
storage map. It keeps and compares saved scans and finds what can go:
duplicate files, developer caches and build folders, application leftovers,
old AI-assistant sessions and the Trash. Nothing is removed directly: every
removal is reviewed, checked again against the disk and then moved to the
Trash.
It also shows processes, memory, I/O rates and drive free space, and lets AI
clients read its scans through its MCP server, zizarer-mcp.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")
include(CPack)
