# The Windows build (cmake --preset windows, cross-compiled with mingw-w64):
# static runtimes, GoogleTest built from source, the tests run under Wine,
# and the zip of the three programs.

# Static C and C++ runtimes (and winpthread): each program imports only the
# DLLs that come with Windows (kernel32, msvcrt). packaging/windows/NOTICES.txt
# holds the notices of what this links in.
add_link_options(-static -static-libgcc -static-libstdc++)

# Each program's icon, version information and manifest, through windres.
enable_language(RC)

# Wine runs the test programs, in a prefix of the build's own, quietly.
set(GAMES_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(GAMES_WINE wine)
  if(GAMES_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${CMAKE_COMMAND} -E env WINEPREFIX=${GAMES_WINE_PREFIX} ${CMAKE_SOURCE_DIR}/cmake/wine-run)
  endif()
endif()

# Test programs are asked for their tests when ctest starts, not at the end
# of their build: under Wine, while the build keeps the machine busy, that
# took longer than the discovery's timeout.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# games_windows_resources(GAME): GAME.exe's resources (packaging/windows/
# program.rc.in): the icon NAME.ico, made from the desktop icon by
# tools/make-windows-icons; version information, described as the desktop
# entry does (its GenericName) and with the holder named in LICENSE; the
# manifest program.manifest.in.
function(games_windows_resources game)
  set(dir ${CMAKE_SOURCE_DIR}/packaging)
  set(GAME ${game})
  set(GAME_ICON ${dir}/windows/${game}.ico)
  file(STRINGS ${dir}/desktop/${game}.desktop generic REGEX "^GenericName=")
  string(REPLACE "GenericName=" "" generic "${generic}")
  string(TOLOWER "${generic}" GAME_DESCRIPTION)
  file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE copyright REGEX "^Copyright ")
  set(GAME_COPYRIGHT "${copyright}")
  string(REGEX REPLACE "^Copyright \\(c\\) [0-9, -]+ " "" GAME_COMPANY "${copyright}")
  set(GAME_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(GAME_VERSION_COMMAS
      ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(out ${CMAKE_BINARY_DIR}/resources)
  set(GAME_MANIFEST ${out}/${game}.manifest)
  configure_file(${dir}/windows/program.manifest.in ${GAME_MANIFEST} @ONLY)
  configure_file(${dir}/windows/program.rc.in ${out}/${game}.rc @ONLY)
  target_sources(${game} PRIVATE ${out}/${game}.rc)
  set_property(SOURCE ${out}/${game}.rc TARGET_DIRECTORY ${game} APPEND PROPERTY
               OBJECT_DEPENDS ${GAME_ICON} ${GAME_MANIFEST})
endfunction()

# The zip, terminal-games-VERSION-win64.zip: the three programs, a short
# README.txt, the licence and the notices of what the programs link in
# (text files with Windows line ends), in a folder of the same name.
macro(games_windows_package)
  foreach(_game IN ITEMS brakka zemlo orvane)
    if(TARGET ${_game})
      games_windows_resources(${_game})
      install(TARGETS ${_game} RUNTIME DESTINATION .)
    endif()
  endforeach()
  foreach(_text IN ITEMS packaging/windows/README.txt:README.txt LICENSE:LICENSE.txt
                         packaging/windows/NOTICES.txt:NOTICES.txt)
    string(REPLACE ":" ";" _text "${_text}")
    list(GET _text 0 _from)
    list(GET _text 1 _to)
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${_from} _content)
    string(REPLACE "\n" "\r\n" _content "${_content}")
    file(WRITE ${CMAKE_BINARY_DIR}/${_to} "${_content}")
    install(FILES ${CMAKE_BINARY_DIR}/${_to} DESTINATION .)
  endforeach()
  set(CPACK_STRIP_FILES ON)
  games_zip(win64)
endmacro()

# After the games' folders: each program imports only system DLLs.
function(games_windows_tests)
  set(programs)
  foreach(game IN ITEMS brakka zemlo orvane)
    if(TARGET ${game})
      list(APPEND programs $<TARGET_FILE:${game}>)
    endif()
  endforeach()
  # Wine's prefix is made once, before any test program is run to list its
  # tests: several first starts at once in a fresh prefix take too long.
  if(GAMES_WINE)
    add_custom_command(
      OUTPUT ${GAMES_WINE_PREFIX}/system.reg
      COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${GAMES_WINE_PREFIX}
              ${CMAKE_SOURCE_DIR}/cmake/wine-run cmd /c exit
      COMMENT "Making the Wine prefix ${GAMES_WINE_PREFIX}")
    add_custom_target(wine_prefix DEPENDS ${GAMES_WINE_PREFIX}/system.reg)
    foreach(tests IN ITEMS console_tests brakka_tests zemlo_tests orvane_tests)
      if(TARGET ${tests})
        add_dependencies(${tests} wine_prefix)
      endif()
    endforeach()
  endif()
  find_program(GAMES_MINGW_OBJDUMP ${GAMES_MINGW_TRIPLET}-objdump)
  add_test(NAME windows.imports COMMAND ${CMAKE_SOURCE_DIR}/tools/check-windows-imports ${programs})
  set_tests_properties(windows.imports PROPERTIES SKIP_RETURN_CODE 77
                       ENVIRONMENT "OBJDUMP=${GAMES_MINGW_OBJDUMP}")
endfunction()

# The end-to-end tests: each program under Wine in the pseudo-terminal
# harness, built for the host as a project of its own (tests/wine), whose
# tests this build's ctest runs. And the exact key state in Wine's own
# console window (tests/wine/key_state_test).
function(games_windows_e2e)
  if(NOT (GAMES_WINE AND TARGET brakka AND TARGET zemlo AND TARGET orvane))
    return()
  endif()
  include(ExternalProject)
  set(bin ${CMAKE_BINARY_DIR}/wine-e2e)
  ExternalProject_Add(wine_e2e
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/wine
    BINARY_DIR ${bin}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug
               -DGAMES_WINE_PREFIX=${GAMES_WINE_PREFIX}
               -DGAMES_BRAKKA_EXE=$<TARGET_FILE:brakka>
               -DGAMES_ZEMLO_EXE=$<TARGET_FILE:zemlo>
               -DGAMES_ORVANE_EXE=$<TARGET_FILE:orvane>
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS brakka zemlo orvane)
  file(WRITE ${CMAKE_BINARY_DIR}/wine_e2e_tests.cmake
       "include(\"${bin}/wine_e2e[1]_include.cmake\" OPTIONAL)\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_BINARY_DIR}/wine_e2e_tests.cmake)

  add_executable(orvane_watch ${CMAKE_SOURCE_DIR}/tests/wine/orvane_watch.cpp)
  target_link_libraries(orvane_watch PRIVATE orvane_lib)
  games_warnings(orvane_watch)
  add_test(NAME wine.key_state
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/key_state_test ${CMAKE_SOURCE_DIR}/cmake/wine-run
                   $<TARGET_FILE:orvane_watch> ${GAMES_WINE_PREFIX})
  # Alone: beside the other programs under Wine, its window may get no keys.
  set_tests_properties(wine.key_state PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL ON)

  # Two games in one console window, and the buffer's size between them.
  add_executable(console_size ${CMAKE_SOURCE_DIR}/tests/wine/console_size.cpp)
  games_warnings(console_size)
  add_test(NAME wine.console_window
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/console_window_test ${CMAKE_SOURCE_DIR}/cmake/wine-run
                   $<TARGET_FILE:orvane_watch> $<TARGET_FILE:console_size> ${GAMES_WINE_PREFIX})
  set_tests_properties(wine.console_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL ON)

endfunction()
