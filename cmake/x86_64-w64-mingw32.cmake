# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# variant, which std::thread and std::mutex need).
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# Libraries built for Windows (GoogleTest, for one) are looked for only under
# VOSTREL_WINDOWS_PREFIX, never among the build machine's own; it defaults to
# windows-prefix/ in the build tree, where scripts/windows.sh installs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

# The run-time linked in, so that the .exe stands alone: no libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT VOSTREL_WINDOWS_PREFIX)
  set(VOSTREL_WINDOWS_PREFIX "${CMAKE_BINARY_DIR}/windows-prefix")
endif()
# try_compile projects read this file again in a directory of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VOSTREL_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VOSTREL_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${VOSTREL_WINDOWS_PREFIX})
# Programs run on the build machine; headers, libraries and packages are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, and gtest_discover_tests at build time, run the .exe through Wine,
# with a Windows tree of the build's own rather than ~/.wine.
# Debian 12 keeps the 64-bit loader off PATH.
find_program(VOSTREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT VOSTREL_WINEPREFIX)
  set(VOSTREL_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
endif()
if(VOSTREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${VOSTREL_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${VOSTREL_WINE})
endif()
