# Each shipped file's version resource, and the programs' application manifest
# (UTF-8 as the active code page), compiled by MinGW-w64's windres.
enable_language(RC)

# vardex_windows_resources(TARGET DESCRIPTION [PROGRAM]): PROGRAM for an .exe,
# which also gets the manifest; the DLL follows its host's code pages.
function(vardex_windows_resources target description)
  set(VARDEX_RC_DESCRIPTION "${description}")
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(VARDEX_RC_NAME ${output_name})
  set(VARDEX_RC_MANIFEST_LINE "")
  if("PROGRAM" IN_LIST ARGN)
    set(VARDEX_RC_FILE_TYPE VFT_APP)
    set(VARDEX_RC_FILE_NAME ${output_name}.exe)
    set(manifest ${CMAKE_BINARY_DIR}/resources/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/utf8.manifest ${manifest} @ONLY)
    # 1 RT_MANIFEST (24): the manifest the loader reads for a program.
    set(VARDEX_RC_MANIFEST_LINE "1 24 \"${manifest}\"")
  else()
    set(VARDEX_RC_FILE_TYPE VFT_DLL)
    set(VARDEX_RC_FILE_NAME ${output_name}.dll)
  endif()
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
