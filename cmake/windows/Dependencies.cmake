# The Windows build's dependencies as the targets the Linux build gets from
# Debian's CMake packages: spdlog, fmt, utfcpp, CLI11 and toml++ header-only from
# VARDEX_WINDOWS_PREFIX/include, jsoncpp and GoogleTest cross-built there by
# cmake/windows/prepare-deps.sh, SQLite compiled here from the amalgamation it made.
set(VARDEX_WINDOWS_INCLUDE ${VARDEX_WINDOWS_PREFIX}/include)

add_library(vardex_fmt INTERFACE)
target_include_directories(vardex_fmt SYSTEM INTERFACE ${VARDEX_WINDOWS_INCLUDE})
target_compile_definitions(vardex_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS vardex_fmt)

add_library(vardex_spdlog INTERFACE)
target_compile_definitions(vardex_spdlog INTERFACE SPDLOG_FMT_EXTERNAL)
target_link_libraries(vardex_spdlog INTERFACE vardex_fmt)
add_library(spdlog::spdlog ALIAS vardex_spdlog)

add_library(utf8cpp INTERFACE)
# Debian's utf8cpp target has both <utf8.h> and <utf8cpp/utf8.h>.
target_include_directories(utf8cpp SYSTEM INTERFACE ${VARDEX_WINDOWS_INCLUDE} ${VARDEX_WINDOWS_INCLUDE}/utf8cpp)

add_library(vardex_cli11 INTERFACE)
target_include_directories(vardex_cli11 SYSTEM INTERFACE ${VARDEX_WINDOWS_INCLUDE})
add_library(CLI11::CLI11 ALIAS vardex_cli11)

add_library(vardex_tomlpp INTERFACE)
target_include_directories(vardex_tomlpp SYSTEM INTERFACE ${VARDEX_WINDOWS_INCLUDE})
target_compile_definitions(vardex_tomlpp INTERFACE TOML_HEADER_ONLY=1)

# The tool's records. No extensions are loaded, so none can be.
add_library(vardex_sqlite3 STATIC ${VARDEX_WINDOWS_PREFIX}/sqlite/sqlite3.c)
target_include_directories(vardex_sqlite3 SYSTEM PUBLIC ${VARDEX_WINDOWS_PREFIX}/sqlite)
target_compile_definitions(vardex_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(vardex_sqlite3 PRIVATE -w)

find_package(jsoncpp CONFIG REQUIRED)
add_library(jsoncpp_lib INTERFACE)
target_link_libraries(jsoncpp_lib INTERFACE jsoncpp_static)

# No C run-time DLLs beside the module: libgcc, libstdc++ and winpthread go in.
add_link_options(-static)
# Vista's socket and text calls (inet_pton, WSA_FLAG_NO_HANDLE_INHERIT) and up.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
# gmtime_r and localtime_r, as the POSIX build has them.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
