# The browser edition (Emscripten): the games compiled to WebAssembly, each
# with a page of its own that runs it in xterm.js, and the zip of the site,
# terminal-games-VERSION-web.zip.
#
# The games' blocking waits stay as they are: Asyncify unwinds the program's
# stack at every wait and rewinds it when the page's promise resolves.
# Exceptions (the console's Closed) are caught through JavaScript.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)
# A game's program: a module the page instantiates (createGame), once per run.
set(GAMES_WEB_PROGRAM_OPTIONS -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sMODULARIZE=1
    -sEXPORT_NAME=createGame -sENVIRONMENT=web -sEXIT_RUNTIME=0)
# Debian's emscripten runs its JavaScript optimiser under node, which finds
# Debian's acorn only on this path.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)

# xterm.js, from the lockfile of web/package.json (npm ci, nothing else
# fetched), shipped with the pages. The lockfile installed last is kept
# beside the modules: a new one installs again.
set(GAMES_WEB_NODE_MODULES ${CMAKE_SOURCE_DIR}/web/node_modules)
set(_lock ${CMAKE_SOURCE_DIR}/web/package-lock.json)
set(_installed ${GAMES_WEB_NODE_MODULES}/.installed-lock)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lock})
file(SHA256 ${_lock} _want)
set(_have "")
if(EXISTS ${_installed})
  file(SHA256 ${_installed} _have)
endif()
if(NOT _want STREQUAL _have OR NOT EXISTS ${GAMES_WEB_NODE_MODULES}/@xterm/xterm/lib/xterm.js)
  find_program(GAMES_NPM npm REQUIRED)
  message(STATUS "Installing web/package-lock.json (npm ci)")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PUPPETEER_SKIP_DOWNLOAD=1 PUPPETEER_SKIP_CHROMIUM_DOWNLOAD=1
            ${GAMES_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web RESULT_VARIABLE _npm)
  if(NOT _npm EQUAL 0)
    message(FATAL_ERROR "npm ci in web/ failed")
  endif()
  configure_file(${_lock} ${_installed} COPYONLY)
endif()

# games_web_site(): build/…/site holds the whole site, as it is served:
# index.html, GAME.html with GAME.js and GAME.wasm for each game, the
# terminal (xterm.js, xterm.css), the page's script and style.
macro(games_web_site)
  set(GAMES_WEB_SITE ${CMAKE_BINARY_DIR}/site)
  set(_web ${CMAKE_SOURCE_DIR}/web)
  set(_xterm ${GAMES_WEB_NODE_MODULES}/@xterm/xterm)
  set(_files ${_web}/index.html ${_web}/terminal.js ${_web}/style.css ${_xterm}/lib/xterm.js
             ${_xterm}/css/xterm.css ${_xterm}/LICENSE)
  set(_outputs)
  foreach(_file IN LISTS _files)
    get_filename_component(_name ${_file} NAME)
    if(_name STREQUAL "LICENSE")
      set(_name xterm-LICENSE.txt)
    endif()
    add_custom_command(OUTPUT ${GAMES_WEB_SITE}/${_name}
                       COMMAND ${CMAKE_COMMAND} -E copy ${_file} ${GAMES_WEB_SITE}/${_name}
                       DEPENDS ${_file})
    list(APPEND _outputs ${GAMES_WEB_SITE}/${_name})
    install(FILES ${GAMES_WEB_SITE}/${_name} DESTINATION .)
  endforeach()
  # Each game's terminal is the size it draws in (orvane asks for 100 x 30).
  set(_sizes brakka 65 25 zemlo 80 25 orvane 100 30)
  foreach(_game IN ITEMS brakka zemlo orvane)
    if(NOT TARGET ${_game})
      continue()
    endif()
    list(FIND _sizes ${_game} _at)
    math(EXPR _at_cols "${_at} + 1")
    math(EXPR _at_rows "${_at} + 2")
    list(GET _sizes ${_at_cols} COLS)
    list(GET _sizes ${_at_rows} ROWS)
    set(GAME ${_game})
    configure_file(${_web}/game.html.in ${GAMES_WEB_SITE}/${_game}.html @ONLY)
    set_target_properties(${_game} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${GAMES_WEB_SITE})
    target_link_options(${_game} PRIVATE ${GAMES_WEB_PROGRAM_OPTIONS})
    install(FILES ${GAMES_WEB_SITE}/${_game}.html ${GAMES_WEB_SITE}/${_game}.js
                  ${GAMES_WEB_SITE}/${_game}.wasm DESTINATION .)
  endforeach()
  add_custom_target(web_site ALL DEPENDS ${_outputs})
  games_web_node_tests()
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)

  games_zip(web)
endmacro()

# The console library's unit tests, compiled as the games are and run under
# Node (tests/web/run): console_node_tests.js, one file with its .wasm inside
# (Emscripten's Node runner cannot load a separate .wasm under Node 20). The
# POSIX terminal's own tests (terminal_test.cpp) need its pseudo-terminals.
function(games_web_node_tests)
  if(NOT GAMES_WEB_NODE_TESTS)
    return()
  endif()
  games_gtest_from_source()
  # Every unit test file of the library but the POSIX terminal's own.
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/console/tests/*_test.cpp)
  list(FILTER _sources EXCLUDE REGEX "/terminal_test\\.cpp$")
  add_executable(console_node_tests ${_sources})
  target_link_libraries(console_node_tests PRIVATE console_internals GTest::gtest_main)
  target_link_options(console_node_tests PRIVATE -sENVIRONMENT=node -sSINGLE_FILE=1 -sEXIT_RUNTIME=1)
  games_warnings(console_node_tests)
endfunction()
