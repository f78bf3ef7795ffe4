# What `cmake --install` places, as the freedesktop conventions want it: the
# two programs in bin, the desktop entry and the icon under share, and the
# simulated marketplace with the demo in libexec/rongfan, started by
# bin/rongfan-demo. The programs write only into the user's folders (XDG data,
# config, documents, the current folder for the CLI's --out), never beside
# themselves.
include(GNUInstallDirs)

install(TARGETS rongfan-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET rongfan)
  install(TARGETS rongfan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/rongfan.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/rongfan.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(RONGFAN_LIBEXEC ${CMAKE_INSTALL_LIBEXECDIR}/rongfan)
install(TARGETS marketsim RUNTIME DESTINATION ${RONGFAN_LIBEXEC})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/demo DESTINATION ${RONGFAN_LIBEXEC})
# The wrapper finds the demo from where it stands, so an unpacked tree works as well as /usr.
file(RELATIVE_PATH BIN_TO_LIBEXEC /${CMAKE_INSTALL_BINDIR} /${RONGFAN_LIBEXEC})
configure_file(${PROJECT_SOURCE_DIR}/data/rongfan-demo.in ${PROJECT_BINARY_DIR}/rongfan-demo @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/rongfan-demo DESTINATION ${CMAKE_INSTALL_BINDIR})
