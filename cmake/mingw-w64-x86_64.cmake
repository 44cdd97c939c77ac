# Cross-compiling for 64-bit Windows with mingw-w64 (Debian package mingw-w64):
#   cmake --preset windows
# The POSIX thread model of the compiler gives the full C++ thread library;
# the runtimes are linked statically (windows.cmake), so the programs need
# only the DLLs that come with Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GAMES_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${GAMES_MINGW_TRIPLET}-g++-posix ${GAMES_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${GAMES_MINGW_TRIPLET}-gcc-posix ${GAMES_MINGW_TRIPLET}-gcc
             REQUIRED)  # GoogleTest's project asks for C too
find_program(CMAKE_RC_COMPILER NAMES ${GAMES_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GAMES_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
