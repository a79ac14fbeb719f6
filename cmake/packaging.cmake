# Where users meet the build: install rules, the Python and Wireshark tests, the
# Debian package. Included last from the top CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
# The Python test loads libvardex.so into an uninstrumented interpreter, and the
# dissector test checks Lua: neither gains anything from a sanitizer build.
if(VARDEX_BUILD_TESTS AND NOT VARDEX_SANITIZE AND NOT VARDEX_TSAN)
  foreach(dir python/tests tests/wireshark)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
