# The release build: Debian 12's Clang against the older system root that
# `scripts/setup --release` makes (QUILLMERE_RELEASE_ROOT), so that the
# programs ask the C library for nothing Debian 11's lacks. Libraries and
# headers come from the root only; programs run at build time from here.
# The same kind of system as this one, not a cross build: programs built
# here (the resource embedder) run here.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# Try-compiles see the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLMERE_RELEASE_ROOT)
if(NOT QUILLMERE_RELEASE_ROOT)
    message(FATAL_ERROR "QUILLMERE_RELEASE_ROOT names no root: run scripts/setup --release")
endif()
set(CMAKE_SYSROOT ${QUILLMERE_RELEASE_ROOT})
set(CMAKE_FIND_ROOT_PATH ${QUILLMERE_RELEASE_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUILLMERE_RELEASE_ROOT})
set(ENV{PKG_CONFIG_LIBDIR} "${QUILLMERE_RELEASE_ROOT}/usr/lib/x86_64-linux-gnu/pkgconfig:${QUILLMERE_RELEASE_ROOT}/usr/share/pkgconfig:${QUILLMERE_RELEASE_ROOT}/usr/local/lib/pkgconfig")
# The C++ library and GCC's support library go into the programs: the
# system's may be older than the compiler's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
