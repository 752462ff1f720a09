# Read by ctest after the reliability executables' test lists (a TEST_INCLUDE_FILES entry of the
# tests folder, added after tarnwick_tests(reliability ...)). The crash loop and the load run take
# tens of seconds each, so they carry the label `long`: `ctest -LE long` leaves them out of a quick
# local run, while `make test` and CI run everything.
foreach(target reliability_crash_loop_test reliability_load_test)
  if(DEFINED ${target}_TESTS)
    set_tests_properties(${${target}_TESTS} PROPERTIES LABELS long)
  endif()
endforeach()
