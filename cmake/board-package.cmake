# board-package.cmake -- the records board's Debian package: the server, its system service, its options file
set(BOARD_PACKAGE ${CMAKE_SOURCE_DIR}/board/package)
install(TARGETS tilerun-board RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT board)

# The unit names the program and the options file where this install puts them: under /usr, as in
# the package, the options go to /etc, as the system's own do.
install(CODE "
  set(prefix \${CMAKE_INSTALL_PREFIX})
  set(etc \${prefix}/etc)
  if(prefix STREQUAL /usr)
    set(etc /etc)
  endif()
  set(BOARD_PROGRAM \${prefix}/${CMAKE_INSTALL_SBINDIR}/tilerun-board)
  set(BOARD_DEFAULTS \${etc}/default/tilerun-board)
  configure_file(${BOARD_PACKAGE}/tilerun-board.service.in
    \$ENV{DESTDIR}\${prefix}/lib/systemd/system/tilerun-board.service @ONLY)
  configure_file(${BOARD_PACKAGE}/tilerun-board.default.in \$ENV{DESTDIR}\${BOARD_DEFAULTS} @ONLY)
" COMPONENT board)

compress_doc(board/package/tilerun-board.8 tilerun-board.8.gz)
compress_doc(board/package/changelog board-changelog.gz)
install(FILES ${COMPRESSED}/tilerun-board.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT board)
install(FILES ${COMPRESSED}/board-changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tilerun-board
  RENAME changelog.gz COMPONENT board)
install(FILES ${BOARD_PACKAGE}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tilerun-board COMPONENT board)

list(APPEND CPACK_COMPONENTS_ALL board)
set(CPACK_DEBIAN_BOARD_PACKAGE_NAME tilerun-board)
set(CPACK_DEBIAN_BOARD_DESCRIPTION "records board server for tilerun, with a sandboxed system service
A web server that keeps the best times players of tilerun send with their
runs. It replays every run through the game's own frame code, in a worker
process with limited CPU, memory and time, before it stores it, so every time
on the board is proven. Keeps its records in SQLite or PostgreSQL and shows
them on a web page. Runs as a systemd service under a user of its own.")
set(CPACK_DEBIAN_BOARD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BOARD_PACKAGE_CONTROL_EXTRA
  "${BOARD_PACKAGE}/conffiles;${BOARD_PACKAGE}/postinst;${BOARD_PACKAGE}/prerm;${BOARD_PACKAGE}/postrm")
