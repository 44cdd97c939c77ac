# Installation of the three programs and their manual pages, and the Debian
# package made from the same install tree by CPack.
#
#   cmake --install BUILD [--prefix DIR]    programs, manual pages, menu entries, licence
#   cmake --workflow --preset package       the .deb, in build/package
include(GNUInstallDirs)

# Programs go to bin under the prefix, which is on PATH for every usual
# prefix (/usr/local, ~/.local, /opt/NAME). The Debian package uses games
# instead, /usr/games, where Debian keeps its games (see CMakePresets.json).
set(GAMES_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}" CACHE STRING
    "Directory of the installed programs, relative to the prefix (bin, or games for /usr/games)")
# Debian ships manual pages compressed; man and mandoc read either form.
option(GAMES_MAN_GZIP "Install the manual pages compressed with gzip" OFF)

set(_games_man_dir ${CMAKE_CURRENT_SOURCE_DIR}/man)
set(_games_man_pages)
foreach(_game IN ITEMS brakka zemlo orvane)
  if(NOT TARGET ${_game})
    continue()
  endif()
  install(TARGETS ${_game} RUNTIME DESTINATION ${GAMES_INSTALL_BINDIR})
  # The menu entry (a terminal program) and its icon, for desktop menus.
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/desktop/${_game}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/${_game}.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  set(_page ${_games_man_dir}/${_game}.6)
  if(GAMES_MAN_GZIP)
    find_program(GAMES_GZIP gzip REQUIRED)
    # -n keeps name and time out of the archive, so the package is reproducible.
    set(_gz ${CMAKE_CURRENT_BINARY_DIR}/man/${_game}.6.gz)
    add_custom_command(
      OUTPUT ${_gz}
      COMMAND ${CMAKE_COMMAND} -E copy ${_page} ${CMAKE_CURRENT_BINARY_DIR}/man/${_game}.6
      COMMAND ${GAMES_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/${_game}.6
      DEPENDS ${_page}
      COMMENT "Compressing the manual page ${_game}.6"
      VERBATIM)
    list(APPEND _games_man_pages ${_gz})
    install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  else()
    install(FILES ${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  endif()
endforeach()
# The licence, beside the programs. The Debian package carries it in its
# copyright file instead (packaging/debian-docs.cmake).
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/terminal-games)
if(_games_man_pages)
  add_custom_target(games_man_pages ALL DEPENDS ${_games_man_pages})
endif()
if(GAMES_BUILD_TESTS)
  # Every page renders without a warning (groff -ww, mandoc -Tlint).
  add_test(NAME man_pages COMMAND ${_games_man_dir}/lint)
  set_tests_properties(man_pages PROPERTIES SKIP_RETURN_CODE 77)
endif()

# ---------------------------------------------------------------- the package
set(GAMES_PACKAGE_MAINTAINER "Terminal games maintainers <games@terminal-games.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME terminal-games)
set(CPACK_PACKAGE_VENDOR "Terminal games")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GAMES_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "three text-mode games: falling blocks, tile merge and snake")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Three small games for the terminal, played with the keyboard, their texts\n"
    "in Chinese:\n"
    " - brakka, a falling-block puzzle in a well of 16 by 19 blocks;\n"
    " - zemlo, the tile-merge puzzle on a 4 by 4 board, won with a tile of 2048;\n"
    " - orvane, a snake that runs on its own across a walled field.\n"
    "They run in UTF-8 and GBK locales, in any terminal that is large enough.\n"
    "They read and write no files and take no options.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GAMES_PACKAGE_MAINTAINER})
# Depends: computed from the programs' shared libraries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Refuses to make a package without the dependencies (no dpkg-shlibdeps).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/cpack-project.cmake)
# Adds the changelog and the copyright file to /usr/share/doc/terminal-games.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian-docs.cmake)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/CMakeLists.txt)
  add_subdirectory(packaging)
endif()
