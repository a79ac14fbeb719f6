# What `cmake --install` puts where: the shared library with its soname link, the
# header, a CMake package (find_package(vardex) -> vardex::vardex), vardex.pc, the
# tools, man pages, bash completion, docs and the Wireshark dissector.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(vardex INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS vardex EXPORT vardexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vardex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(VARDEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vardex)
install(EXPORT vardexTargets NAMESPACE vardex:: DESTINATION ${VARDEX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vardexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vardexConfig.cmake INSTALL_DESTINATION ${VARDEX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vardexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vardexConfig.cmake ${PROJECT_BINARY_DIR}/vardexConfigVersion.cmake
  DESTINATION ${VARDEX_CMAKE_DIR})

# vardex.pc is written at install time: its prefix is where the files actually
# go (--prefix, or the package's /usr), not what was configured.
install(CODE "
  set(VARDEX_PC_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/vardex.pc.in\")
  set(VARDEX_PC_OUTPUT \"${PROJECT_BINARY_DIR}/vardex.pc\")
  set(VARDEX_VERSION \"${PROJECT_VERSION}\")
  set(VARDEX_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(VARDEX_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/write_pkgconfig.cmake\")")

# The tools link the core statically today; the rpath keeps an installed tree
# relocatable should one of them link libvardex.so.
set(VARDEX_TOOLS vardex-sim)
if(TARGET vardex-cli)
  list(APPEND VARDEX_TOOLS vardex-cli)
endif()
file(RELATIVE_PATH VARDEX_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(${VARDEX_TOOLS} PROPERTIES INSTALL_RPATH "$ORIGIN/${VARDEX_BIN_TO_LIB}")
install(TARGETS ${VARDEX_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages and completion come from the command-line tools' build; each is
# installed once it exists. A tool that writes its man page at build time
# (target vardex-man) also prints its bash completion.
if(TARGET vardex-man)
  set(VARDEX_COMPLETION_FILE ${PROJECT_BINARY_DIR}/tools/cli/vardex.bash-completion)
  add_custom_command(OUTPUT ${VARDEX_COMPLETION_FILE}
    COMMAND vardex-cli --bash-completion > ${VARDEX_COMPLETION_FILE}
    DEPENDS vardex-cli
    COMMENT "Writing the bash completion for vardex")
  add_custom_target(vardex-bash-completion ALL DEPENDS ${VARDEX_COMPLETION_FILE})
endif()
foreach(page tools/cli/vardex.1 tools/sim/vardex-sim.1)
  install(FILES ${PROJECT_BINARY_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endforeach()
set(VARDEX_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
foreach(dir ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  install(FILES ${dir}/tools/cli/vardex.bash-completion DESTINATION ${VARDEX_COMPLETION_DIR}
    RENAME vardex OPTIONAL)
endforeach()

file(GLOB VARDEX_DOCS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${VARDEX_DOCS}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/vardex.lua
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vardex/wireshark OPTIONAL)
