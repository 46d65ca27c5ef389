# Dependencies. SDL3 and Dear ImGui come from the cache that scripts/setup fills
# (QUILLMERE_DEPS); everything else from Debian's packages.
if(NOT QUILLMERE_DEPS)
    if(DEFINED ENV{QUILLMERE_DEPS})
        set(QUILLMERE_DEPS $ENV{QUILLMERE_DEPS})
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(QUILLMERE_DEPS $ENV{XDG_CACHE_HOME}/quillmere-deps)
    else()
        set(QUILLMERE_DEPS $ENV{HOME}/.cache/quillmere-deps)
    endif()
endif()
set(QUILLMERE_DEPS ${QUILLMERE_DEPS} CACHE PATH "cache of built dependencies (scripts/setup)")

# The release build (cmake/release-toolchain.cmake) takes the SDL3 built into
# its system root.
if(QUILLMERE_RELEASE_ROOT)
    set(QUILLMERE_SDL3 /usr/local)
else()
    set(QUILLMERE_SDL3 ${QUILLMERE_DEPS}/sdl3)
endif()
find_package(SDL3 REQUIRED CONFIG PATHS ${QUILLMERE_SDL3} NO_DEFAULT_PATH)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL QUIET) # headers only: libcurl itself is opened at run time
find_path(CURL_HEADER_DIR curl/curl.h REQUIRED)
if(QUILLMERE_TESTS)
    find_package(GTest REQUIRED)
    find_package(benchmark QUIET)
endif()

# Programs in the build tree find SDL3 in the cache; installed ones beside
# themselves ($ORIGIN, set with the install rules in tools/).
set(CMAKE_BUILD_RPATH "${CMAKE_SYSROOT}${QUILLMERE_SDL3}/lib")

set(IMGUI_DIR ${QUILLMERE_DEPS}/imgui)
if(QUILLMERE_UI)
    add_library(imgui STATIC
        ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
        ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/imgui_demo.cpp
        ${IMGUI_DIR}/backends/imgui_impl_sdl3.cpp ${IMGUI_DIR}/backends/imgui_impl_sdlrenderer3.cpp)
    target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends)
    # The screen tests find widgets by label through the test-engine item hooks.
    # Their implementation, which forwards to an observer when one is set, is
    # part of this library so that every program linking Dear ImGui has it.
    target_compile_definitions(imgui PUBLIC IMGUI_ENABLE_TEST_ENGINE IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
    target_sources(imgui PRIVATE ${CMAKE_SOURCE_DIR}/src/launcher/test_hooks.cpp)
    target_include_directories(imgui PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(imgui PUBLIC SDL3::SDL3)
endif()

# libchdr from the cache (its sources, unpacked by scripts/setup), compiled here
# so that sanitizer and fuzzing builds instrument it as well; its bundled LZMA
# single-threaded, zlib and zstd from Debian. Its own warnings are not ours.
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
find_library(ZSTD_LIBRARY zstd REQUIRED)
set(CHDR_DIR ${QUILLMERE_DEPS}/libchdr)
file(GLOB chdr_sources ${CHDR_DIR}/src/libchdr_*.c ${CHDR_DIR}/deps/lzma-24.05/src/*.c)
if(NOT chdr_sources)
    message(FATAL_ERROR "libchdr's sources are not in ${CHDR_DIR}: run scripts/setup")
endif()
# The LZMA decoder with its literal bits decoded without a branch (see
# lzma_literal_bits.h): a copy of LzmaDec.c that includes them after its own
# and decodes a plain literal's eight bits with them.
set(lzma_decoder ${CHDR_DIR}/deps/lzma-24.05/src/LzmaDec.c)
file(READ ${lzma_decoder} lzma_text)
set(lzma_after "#define NORMALIZE_CHECK ")
string(REPEAT "        NORMAL_LITER_DEC\n" 8 lzma_literal)
foreach(needle "\n${lzma_after}" "${lzma_literal}")
    string(FIND "${lzma_text}" "${needle}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${lzma_decoder} is not the LZMA decoder lzma_literal_bits.h was written for")
    endif()
endforeach()
string(REPLACE "\n${lzma_after}" "\n#include \"lzma_literal_bits.h\"\n${lzma_after}" lzma_text "${lzma_text}")
string(REPLACE "${lzma_literal}" "        QUILLMERE_NORMAL_LITERAL\n" lzma_text "${lzma_text}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/chdr/LzmaDec.c CONTENT "${lzma_text}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lzma_decoder})
list(REMOVE_ITEM chdr_sources ${lzma_decoder})
list(APPEND chdr_sources ${CMAKE_BINARY_DIR}/chdr/LzmaDec.c)
add_library(chdr STATIC ${chdr_sources})
target_include_directories(chdr SYSTEM PUBLIC ${CHDR_DIR}/include)
target_include_directories(chdr PRIVATE ${CHDR_DIR}/deps/lzma-24.05/include ${ZSTD_INCLUDE_DIR})
# Its settings header, without the checksum of each hunk (see that header).
target_include_directories(chdr BEFORE PRIVATE ${CMAKE_SOURCE_DIR}/cmake/libchdr)
target_compile_definitions(chdr PRIVATE Z7_ST)
target_compile_options(chdr PRIVATE -w -O3)
if(QUILLMERE_SANITIZE)
    # libchdr and its LZMA code shift into the sign bit and store words at
    # unaligned addresses on purpose, as the compilers and processors they
    # target allow: AddressSanitizer still watches their memory accesses.
    target_compile_options(chdr PRIVATE -fno-sanitize=undefined)
endif()
set_target_properties(chdr PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
target_link_libraries(chdr PUBLIC ZLIB::ZLIB ${ZSTD_LIBRARY})

# libdeflate, for the deflated hunks of a CHD (twice as fast as zlib there);
# linked in, so that the programs need no library more at run time.
find_path(DEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(DEFLATE_LIBRARY NAMES libdeflate.a deflate REQUIRED)

# Nettle, for the SHA-1 of a disc kept as an image: the system's, which every
# desktop Linux has (its package manager's TLS stands on it).
find_path(NETTLE_INCLUDE_DIR nettle/sha1.h REQUIRED)
if(QUILLMERE_RELEASE_ROOT)
    # Linked in for the release: Ubuntu 20.04, which the release serves, has
    # an older Nettle under another library name.
    find_library(NETTLE_LIBRARY NAMES libnettle.a REQUIRED)
    # What the release links in (Nettle, the C++ library) is not exported:
    # the system's libraries that the programs load (libarchive with its
    # Nettle, a graphics driver with its C++ library) keep their own.
    add_link_options(-Wl,--exclude-libs,ALL)
else()
    find_library(NETTLE_LIBRARY NAMES nettle REQUIRED)
endif()

# libarchive, to take a disc image out of a .zip or .7z the player chose: the
# system's, which every desktop Linux has (its package tools stand on it).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
