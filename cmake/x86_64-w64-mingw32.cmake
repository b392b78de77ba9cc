# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain (the -posix compilers, whose
# C++ library has std::thread); the programs run under Wine (ctest goes through it by itself).
# The runtime is linked in statically, so the programs and the VST3 import system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The image and FLAC libraries Debian has no MinGW package for, built static from Debian's sources
# by scripts/setup-windows.sh into the per-user cache (the same folder that script computes).
if(DEFINED ENV{ORVA_DI_CACHE})
    set(ORVA_WINDOWS_LIBS "$ENV{ORVA_DI_CACHE}/windows-libs")
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(ORVA_WINDOWS_LIBS "$ENV{XDG_CACHE_HOME}/orva-di/windows-libs")
else()
    set(ORVA_WINDOWS_LIBS "$ENV{HOME}/.cache/orva-di/windows-libs")
endif()
# pkg-config reads the .pc files of those libraries only, never the build machine's
set(ENV{PKG_CONFIG_LIBDIR} "${ORVA_WINDOWS_LIBS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${ORVA_WINDOWS_LIBS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows' x64 calling convention keeps the stack 16-byte aligned, and GCC does not realign it for the
# 32-byte AVX2 values the wide lanes spill: aligned vector moves are assembled as unaligned ones
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
