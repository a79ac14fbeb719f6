# Vardex.dll: the exports of src/api/vardex.map, undecorated, through a module
# definition file made from it; the import library Vardex.lib for other
# compilers' hosts; and the dist/ folder with its zip.
set(VARDEX_DEF ${CMAKE_BINARY_DIR}/Vardex.def)
file(READ ${CMAKE_SOURCE_DIR}/src/api/vardex.map VARDEX_MAP_TEXT)
string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" VARDEX_MAP_GLOBAL "${VARDEX_MAP_TEXT}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" VARDEX_EXPORT_NAMES "${VARDEX_MAP_GLOBAL}")
list(JOIN VARDEX_EXPORT_NAMES "\n    " VARDEX_EXPORT_LINES)
file(CONFIGURE OUTPUT ${VARDEX_DEF} CONTENT "LIBRARY Vardex.dll\nEXPORTS\n    ${VARDEX_EXPORT_LINES}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/api/vardex.map)

target_compile_definitions(vardex_objects PRIVATE VARDEX_BUILDING_DLL)
target_compile_definitions(vardex_core INTERFACE VARDEX_STATIC)
set_target_properties(vardex PROPERTIES OUTPUT_NAME Vardex PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
target_sources(vardex PRIVATE ${VARDEX_DEF})
# Only the names of the definition file leave the DLL, none of the static libraries'.
target_link_options(vardex PRIVATE "LINKER:--exclude-all-symbols" "LINKER:--no-undefined")
target_link_libraries(vardex PRIVATE ws2_32)

find_program(VARDEX_DLLTOOL NAMES ${VARDEX_MINGW_TRIPLE}-dlltool REQUIRED)
set(VARDEX_IMPORT_LIB ${CMAKE_BINARY_DIR}/Vardex.lib)
add_custom_command(OUTPUT ${VARDEX_IMPORT_LIB}
  COMMAND ${VARDEX_DLLTOOL} --input-def ${VARDEX_DEF} --dllname Vardex.dll --output-lib ${VARDEX_IMPORT_LIB}
  DEPENDS ${VARDEX_DEF} COMMENT "Import library Vardex.lib")
add_custom_target(vardex_import_lib ALL DEPENDS ${VARDEX_IMPORT_LIB})
