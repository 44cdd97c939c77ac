# Read by cpack for each generator, before it makes a package.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Without dpkg-shlibdeps CPack would make a package with no Depends at all.
  find_program(GAMES_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT GAMES_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps to compute its "
                        "dependencies: apt-get install dpkg-dev")
  endif()
endif()
