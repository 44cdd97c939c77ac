# The pieces every game has besides its library and program: its scripted
# player, its end-to-end test, which runs the real program in a
# pseudo-terminal, and its libFuzzer target.

# games_player(GAME): GAME_player from player/player.cpp on GAME_lib, the
# scripted player of the game's soak tests and of the benchmarks; its header
# is included as "GAME/player/player.h".
function(games_player game)
  add_library(${game}_player STATIC player/player.cpp)
  target_include_directories(${game}_player PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${game}_player PUBLIC ${game}_lib)
  games_warnings(${game}_player)
endfunction()

# games_e2e(GAME SOURCE): GAME_e2e from SOURCE, with GAME's path in
# <GAME>_PROGRAM and its tests named GAME.e2e.*.
function(games_e2e game source)
  if(NOT (GAMES_BUILD_TESTS AND TARGET pty_harness))
    return()
  endif()
  string(TOUPPER ${game} upper)
  add_executable(${game}_e2e ${source})
  target_link_libraries(${game}_e2e PRIVATE pty_harness GTest::gtest_main)
  target_compile_definitions(${game}_e2e PRIVATE ${upper}_PROGRAM="$<TARGET_FILE:${game}>")
  add_dependencies(${game}_e2e ${game})
  games_warnings(${game}_e2e)
  gtest_discover_tests(${game}_e2e TEST_PREFIX "${game}.e2e." DISCOVERY_TIMEOUT 30)
endfunction()

# games_game_fuzzer(GAME SOURCE): GAME_fuzzer from SOURCE on GAME_lib, with
# the game's tests/ folder for its shared test support. The game code itself
# is instrumented like every target of a fuzz build (sanitizers.cmake).
function(games_game_fuzzer game source)
  if(NOT GAMES_FUZZ)
    return()
  endif()
  add_executable(${game}_fuzzer ${source})
  target_include_directories(${game}_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${game}_fuzzer PRIVATE ${game}_lib console_internals)
  games_fuzzer(${game}_fuzzer)
  games_warnings(${game}_fuzzer)
endfunction()
