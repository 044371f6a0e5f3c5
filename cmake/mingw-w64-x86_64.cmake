# Cross-builds for Windows on x86-64 with Debian's MinGW-w64 (POSIX threads
# flavour, so std::thread works). SEDGEWAY_WINDOWS_PREFIX names the folder the
# static dependencies were installed into (scripts/build-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${SEDGEWAY_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must see the Windows libraries only, never the machine's own.
# The compiler checks read this file again inside the same process without
# the prefix; they keep what the first reading set.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SEDGEWAY_WINDOWS_PREFIX)
if(SEDGEWAY_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${SEDGEWAY_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# One self-contained program: the C and C++ runtimes and winpthreads linked in,
# so that nothing but the system's own DLLs is needed beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests built for Windows run under Wine when it is installed.
find_program(SEDGEWAY_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(SEDGEWAY_WINE NAMES wine64 wine)
if(SEDGEWAY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SEDGEWAY_WINE})
endif()
