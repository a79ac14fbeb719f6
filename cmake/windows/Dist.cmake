# build-windows/dist: what a Windows host needs, and the same zipped.
set(VARDEX_DIST ${CMAKE_BINARY_DIR}/dist)
set(VARDEX_ZIP ${CMAKE_BINARY_DIR}/vardex-${PROJECT_VERSION}-windows-x64.zip)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY)
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VARDEX_DIST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARDEX_DIST}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vardex> ${VARDEX_DEF} ${VARDEX_IMPORT_LIB}
          ${CMAKE_SOURCE_DIR}/include/vardex.h $<TARGET_FILE:vardex-cli> $<TARGET_FILE:vardex-sim>
          ${CMAKE_BINARY_DIR}/README.txt ${VARDEX_DIST}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VARDEX_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${VARDEX_DIST} ${CMAKE_COMMAND} -E tar cf ${VARDEX_ZIP} --format=zip
          Vardex.dll Vardex.def Vardex.lib vardex.h vardex.exe vardex-sim.exe README.txt
  DEPENDS vardex vardex_import_lib vardex-cli vardex-sim
  COMMENT "dist/ and vardex-${PROJECT_VERSION}-windows-x64.zip")
