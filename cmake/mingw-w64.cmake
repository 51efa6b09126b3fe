# Cross-compiling for 64-bit Windows with Debian's MinGW-w64. The -posix
# compilers: the -win32 ones have no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVREF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVREF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVREF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVREF_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)
# Libraries come from the MinGW sysroot and the prefix the libraries were
# built into (KVREF_MINGW_PREFIX, set by scripts/build-windows).
if(NOT KVREF_MINGW_PREFIX)
  set(KVREF_MINGW_PREFIX $ENV{KVREF_MINGW_PREFIX})
endif()
if(NOT KVREF_WINE)
  set(KVREF_WINE $ENV{KVREF_WINE})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVREF_MINGW_PREFIX KVREF_WINE)
set(ENV{PKG_CONFIG_LIBDIR} ${KVREF_MINGW_PREFIX}/lib/pkgconfig)
set(CMAKE_FIND_ROOT_PATH /usr/${KVREF_MINGW_TRIPLE} ${KVREF_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and helpers run through Wine.
if(KVREF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVREF_WINE})
endif()
# A program or DLL carries the compiler's own libraries (libgcc, libstdc++,
# winpthread) inside, so that nothing but Windows' DLLs and the ones
# shipped beside it are needed. A DLL exports only its own functions, not
# those of the static libraries in it (winpthread's would clash with the
# program's own copy).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
