# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARDEX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VARDEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARDEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARDEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VARDEX_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VARDEX_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Target libraries come from the MinGW sysroot and our own prefix of cross-built
# dependencies, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${VARDEX_MINGW_TRIPLE} ${VARDEX_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the cross-built programs under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
