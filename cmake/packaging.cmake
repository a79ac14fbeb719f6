# Where users meet the build: install rules, the Python and Wireshark tests.
# The Debian packages are cmake/debian/build_packages.sh's (make package).
# Included last from the top CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
# The Python test loads libvardex.so into an uninstrumented interpreter, and the
# dissector test checks Lua: neither gains anything from a sanitizer build.
if(VARDEX_BUILD_TESTS AND NOT VARDEX_SANITIZE AND NOT VARDEX_TSAN)
  # Both run under pytest with Debian's interpreter, where python3-pytest is.
  find_program(VARDEX_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(VARDEX_PYTHON3 python3)
  execute_process(COMMAND ${VARDEX_PYTHON3} -c "import pytest" RESULT_VARIABLE VARDEX_NO_PYTEST
    OUTPUT_QUIET ERROR_QUIET)
  set(VARDEX_PYTEST ${VARDEX_PYTHON3} -m pytest -q -p no:cacheprovider)
  # A test whose tools are missing is reported as skipped, saying why.
  function(vardex_skipped_test name reason)
    add_test(NAME ${name} COMMAND sh -c "echo 'skipped: ${reason}'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endfunction()
  add_subdirectory(python/tests)
  add_subdirectory(tests/wireshark)
endif()
add_subdirectory(bindings/dotnet)
