# Run by cpack once the files are staged, before it makes the package:
# adds the package's changelog, which every Debian package carries in
# /usr/share/doc/PACKAGE. Not part of a plain cmake --install.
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
file(CHMOD "${_doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
