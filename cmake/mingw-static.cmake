# Loaded through CMAKE_PROJECT_INCLUDE when cross-compiling for Windows:
# CMake's Windows platform file, read after the toolchain file, prefers the
# import libraries (lib*.dll.a) of the MinGW sysroot, which would make the
# program need their DLLs. Static archives come first; a library that is
# only a DLL (the LGPL ones, which ship beside the program) is still found.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a)
