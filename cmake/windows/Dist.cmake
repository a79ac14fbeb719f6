vardex_windows_resources(vardex "vardex client library for the network SPI flash programmer")
vardex_windows_resources(vardex-cli "vardex command-line tool for the network SPI flash programmer" PROGRAM)
vardex_windows_resources(vardex-sim "vardex simulated SPI flash programmer" PROGRAM)

# build-windows/dist: what a Windows host needs, and the same zipped. The
# shipped binaries are stripped; each one's debug information sits beside it
# as NAME.debug, found by debuggers through the binary's .gnu_debuglink, and
# goes into a zip of its own.
find_program(VARDEX_OBJCOPY NAMES ${VARDEX_MINGW_TRIPLE}-objcopy REQUIRED)
set(VARDEX_DIST ${CMAKE_BINARY_DIR}/dist)
set(VARDEX_ZIP ${CMAKE_BINARY_DIR}/vardex-${PROJECT_VERSION}-windows-x64.zip)
set(VARDEX_DEBUG_ZIP ${CMAKE_BINARY_DIR}/vardex-${PROJECT_VERSION}-windows-x64-debug.zip)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY)
set(VARDEX_SPLIT_DEBUG)
foreach(binary Vardex.dll vardex.exe vardex-sim.exe)
  list(APPEND VARDEX_SPLIT_DEBUG
    COMMAND ${CMAKE_COMMAND} -E chdir ${VARDEX_DIST} ${VARDEX_OBJCOPY} --only-keep-debug ${binary} ${binary}.debug
    COMMAND ${CMAKE_COMMAND} -E chdir ${VARDEX_DIST}
            ${VARDEX_OBJCOPY} --strip-all --add-gnu-debuglink=${binary}.debug ${binary})
endforeach()
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VARDEX_DIST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARDEX_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vardex> ${VARDEX_DEF} ${VARDEX_IMPORT_LIB}
          ${CMAKE_SOURCE_DIR}/include/vardex.h $<TARGET_FILE:vardex-cli> $<TARGET_FILE:vardex-sim>
          ${CMAKE_BINARY_DIR}/README.txt ${VARDEX_DIST}
  ${VARDEX_SPLIT_DEBUG}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VARDEX_ZIP} ${VARDEX_DEBUG_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${VARDEX_DIST} ${CMAKE_COMMAND} -E tar cf ${VARDEX_ZIP} --format=zip
          Vardex.dll Vardex.def Vardex.lib vardex.h vardex.exe vardex-sim.exe README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${VARDEX_DIST} ${CMAKE_COMMAND} -E tar cf ${VARDEX_DEBUG_ZIP} --format=zip
          Vardex.dll.debug vardex.exe.debug vardex-sim.exe.debug
  DEPENDS vardex vardex_import_lib vardex-cli vardex-sim
  COMMENT "dist/ (stripped, with the debug files) and its zips")
