# Installing Zizarer as a Linux desktop application, and its .deb.
#
#   cmake --install build [--prefix /usr/local]      (make install)
#   cd build && cpack -G DEB                          (make package)
#
# The four programs go to bin/, side by side, so the application finds its
# helpers beside its own executable as it does in the build folder.
# Benchmarks, the developer tools and the test programs stay in the build
# folder. The desktop entry, the icons (drawn by make_brand_icon at build
# time) and the AppStream file go to share/.
include(GNUInstallDirs)

# The day of the release the AppStream file names; change with the version.
set(ZIZARER_RELEASE_DATE "2026-12-18")

install(TARGETS zizarer quarryd larkspool zizarer-mcp
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT application)

set(ZIZARER_LINUX_RESOURCES ${PROJECT_SOURCE_DIR}/app/resources/linux)
install(FILES ${ZIZARER_LINUX_RESOURCES}/zizarer.desktop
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

# The Debian package: the same files under /usr, its library dependencies
# found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zizarer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zizarer")
set(CPACK_PACKAGE_CONTACT "Zizarer <zizarer@brackenmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "See where disk space goes and free it without surprises")
set(CPACK_PACKAGE_DESCRIPTION
    "Zizarer scans a folder or a volume into a size tree, keeps and compares saved scans, finds what can go and removes only after a review, a re-check against the disk and a move to the Trash.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")
include(CPack)
