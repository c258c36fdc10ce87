# install.cmake -- cmake --install and the Debian packages: the game's programs, read-only game data,
# launcher and menu entry; the records board's package from board-package.cmake
include(GNUInstallDirs)
# Everything here is the game's package unless it says otherwise.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)
set(CPACK_COMPONENTS_ALL game)

# The programs run from the player's folder through links, so they live apart from the command path.
set(TILERUN_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/tilerun)
set(TILERUN_DATADIR ${CMAKE_INSTALL_DATADIR}/tilerun)
install(TARGETS tilerun leveleditor levelc RUNTIME DESTINATION ${TILERUN_LIBEXECDIR})
# The board client and the pack files, which the game starts from its own folder.
if(TARGET tilerun-net)
  install(TARGETS tilerun-net RUNTIME DESTINATION ${TILERUN_LIBEXECDIR})
endif()

# The launcher finds the rest relative to itself. Debian puts the commands of games in games/.
set(TILERUN_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "where the tilerun command goes, under the prefix")
file(RELATIVE_PATH BIN_TO_PREFIX /prefix/${TILERUN_BINDIR} /prefix)
set(SDL12_COMPAT_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/sdl12-compat)
configure_file(desktop/tilerun.in ${CMAKE_BINARY_DIR}/launcher/tilerun @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/launcher/tilerun DESTINATION ${TILERUN_BINDIR})

# Game data: the built levels are what the launcher stages into the player's folder; the font is
# Debian's own, linked rather than copied.
install(DIRECTORY ${CMAKE_BINARY_DIR}/tools/levelc/levels/ DESTINATION ${TILERUN_DATADIR}/levels)
install(DIRECTORY ${CMAKE_BINARY_DIR}/tools/levelc/packs DESTINATION ${TILERUN_DATADIR})
install(DIRECTORY ${GAME_DIR}/data/music ${GAME_DIR}/data/sounds ${GAME_DIR}/data/images DESTINATION ${TILERUN_DATADIR}/data)
# Under /usr, as in the package, the link is relative, as Debian wants links within one tree.
install(CODE "
  set(font_dir \${CMAKE_INSTALL_PREFIX}/${TILERUN_DATADIR}/data/font)
  set(target ${FONT_TTF})
  if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
    file(RELATIVE_PATH target \${font_dir} ${FONT_TTF})
  endif()
  file(MAKE_DIRECTORY \$ENV{DESTDIR}\${font_dir})
  file(CREATE_LINK \${target} \$ENV{DESTDIR}\${font_dir}/font.ttf SYMBOLIC)
")

# Desktop menu entry, software centre metadata, icons, man page, and the documents a Debian package carries.
install(FILES desktop/tilerun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES desktop/org.example.tilerun.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
set(COMPRESSED ${CMAKE_BINARY_DIR}/compressed)
file(MAKE_DIRECTORY ${COMPRESSED})
# A man page or changelog as Debian wants it, gzip -9n, made by the compressed_docs target.
function(compress_doc src dst)
  add_custom_command(OUTPUT ${COMPRESSED}/${dst}
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${src} > ${COMPRESSED}/${dst}
    DEPENDS ${CMAKE_SOURCE_DIR}/${src})
  set_property(GLOBAL APPEND PROPERTY COMPRESSED_DOCS ${COMPRESSED}/${dst})
endfunction()
compress_doc(desktop/tilerun.6 tilerun.6.gz)
compress_doc(desktop/changelog changelog.gz)
install(FILES ${COMPRESSED}/tilerun.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${COMPRESSED}/changelog.gz desktop/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TILERUN_BOARD)
  include(cmake/board-package.cmake)
endif()
get_property(COMPRESSED_DOCS GLOBAL PROPERTY COMPRESSED_DOCS)
add_custom_target(compressed_docs ALL DEPENDS ${COMPRESSED_DOCS})

set(CPACK_GENERATOR DEB)
# One package a component: the game's, named tilerun, and the board's beside it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME tilerun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(TILERUN_MAINTAINER "tilerun developers <tilerun@example.org>" CACHE STRING "the package's Maintainer field")
set(CPACK_PACKAGE_CONTACT ${TILERUN_MAINTAINER})
set(CPACK_DEBIAN_GAME_PACKAGE_NAME tilerun)
# A component's description carries its summary as its first line.
set(CPACK_DEBIAN_GAME_DESCRIPTION "small tile platformer with a level editor
Run, jump and collect every pickup against a frame-counted run timer,
flip levels upside down and chase best times. Thirty levels, each a tiny image
with one pixel per tile, and a level editor to change them or make new ones.
Plays with the keyboard or a gamepad.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS libsdl1.2-compat)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
