# What the builds for another platform (Windows, the browser) share:
# GoogleTest built from its source for the target, and the release zip.

# GoogleTest for this target, from its source (Debian: /usr/src/googletest).
function(games_gtest_from_source)
  set(GAMES_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for the target")
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  # Its project makes the GTest:: names as well.
  add_subdirectory(${GAMES_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()

# games_zip(SUFFIX): what is installed, as terminal-games-VERSION-SUFFIX.zip
# with one folder of that name at its top. A macro: CPack is included at the
# directory's scope.
macro(games_zip suffix)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME terminal-games)
  set(CPACK_PACKAGE_FILE_NAME terminal-games-${PROJECT_VERSION}-${suffix})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
  include(CPack)
endmacro()
