# Run by cpack once the files are staged, before it makes the package: adds
# the package's changelog and its machine-readable copyright file, which every
# Debian package carries in /usr/share/doc/PACKAGE. The copyright file holds
# the licence, so the staged LICENSE of a plain install leaves the package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(_doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${_doc}")

file(READ "${CMAKE_CURRENT_LIST_DIR}/changelog.in" _text)
string(CONFIGURE "${_text}" _text @ONLY)
file(WRITE "${_doc}/changelog" "${_text}")
# -n: no name or time stamp in the archive, so the package is reproducible.
execute_process(COMMAND gzip -9nf "${_doc}/changelog" RESULT_VARIABLE _failed)
if(_failed)
  message(FATAL_ERROR "gzip could not compress ${_doc}/changelog")
endif()

# LICENSE: a title, "Copyright (c) YEARS HOLDER", then the licence's text.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../LICENSE" _lines)
set(GAMES_COPYRIGHT "")
set(GAMES_LICENSE_TEXT "")
set(_in_text FALSE)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^Copyright \\(c\\) (.+)$")
    set(GAMES_COPYRIGHT "${CMAKE_MATCH_1}")
    set(_in_text TRUE)
  elseif(_in_text)
    # The format's continuation lines: a space first, and " ." for a blank line.
    if(_line STREQUAL "")
      string(APPEND GAMES_LICENSE_TEXT " .\n")
    else()
      string(APPEND GAMES_LICENSE_TEXT " ${_line}\n")
    endif()
  endif()
endforeach()
# No blank line at either end.
string(REGEX REPLACE "^( \\.\n)+" "" GAMES_LICENSE_TEXT "${GAMES_LICENSE_TEXT}")
string(REGEX REPLACE "\n( \\.\n)*$" "" GAMES_LICENSE_TEXT "${GAMES_LICENSE_TEXT}")
if(GAMES_COPYRIGHT STREQUAL "" OR GAMES_LICENSE_TEXT STREQUAL "")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) ...' followed by the licence")
endif()
file(READ "${CMAKE_CURRENT_LIST_DIR}/copyright.in" _text)
string(CONFIGURE "${_text}" _text @ONLY)
file(WRITE "${_doc}/copyright" "${_text}")
file(REMOVE "${_doc}/LICENSE")

file(CHMOD "${_doc}/changelog.gz" "${_doc}/copyright"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
