# Installing (cmake --install) and the Debian package (cpack -G DEB): the three programs,
# the empty database as a template, the menu entry with its icon, the AppStream metadata,
# the console front end's manual page and an example service unit. The demo site, the
# benchmarks and the tests stay out.
include(GNUInstallDirs)

install(TARGETS mossgrove mossgrove-nox mvrs RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A template made afresh, never the build folder's bin/mv.mdb: that one may hold a
# developer's own data (./run.sh --own).
set(_template ${CMAKE_BINARY_DIR}/share/mv.mdb)
add_custom_command(OUTPUT ${_template}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${_template}
  COMMAND $<TARGET_FILE:mossgrove-nox> --create-database ${_template}
  DEPENDS mossgrove-nox
  COMMENT "Writing the empty database template")
add_custom_target(database_template ALL DEPENDS ${_template})
install(FILES ${_template} DESTINATION ${CMAKE_INSTALL_DATADIR}/mossgrove
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.mossgrove.Mossgrove.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/mossgrove.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/org.mossgrove.Mossgrove.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/mossgrove.service ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mossgrove)

# The manual page is the console front end's --help, so the two never disagree.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
  set(_man ${CMAKE_BINARY_DIR}/share/mossgrove-nox.1)
  add_custom_command(OUTPUT ${_man}
    COMMAND ${HELP2MAN_PROGRAM} --no-info --version-string=${PROJECT_VERSION}
            "--name=run Mossgrove plans without a display" --output=${_man} $<TARGET_FILE:mossgrove-nox>
    DEPENDS mossgrove-nox
    COMMENT "Writing the manual page of mossgrove-nox")
  add_custom_target(nox_manpage ALL DEPENDS ${_man})
  install(FILES ${_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page for mossgrove-nox")
endif()

set(CPACK_PACKAGE_NAME mossgrove)
set(CPACK_PACKAGE_VENDOR "Mossgrove")
set(CPACK_PACKAGE_CONTACT "Mossgrove developers <mossgrove@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvests articles from web sites and republishes them")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Mossgrove harvests articles from web sites and republishes them on a site of your own, by "
       "plans of collection, intermediate and publishing rules. It comes as a desktop program "
       "(mossgrove) and a console front end with a web console (mossgrove-nox).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The libraries the programs link come from dpkg-shlibdeps; what is loaded at run time
# (the Qt SQL drivers, the embedded browser's helper process) it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libqt6webenginecore6-bin")
# The windows' texts are Chinese; Wayland sessions and opening links in the browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
