# cmake -DDRIVER=... -DSCRIPT=... -DEXPECTED=... -P run_driver_script.cmake
# Runs the driver on the script in a temporary folder of its own (vault paths in the script are
# relative to it), masks what differs from run to run (ids, times, key material) and compares the
# answers line by line with the expected file.
if(DEFINED ENV{TMPDIR})
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root "/tmp")
endif()
string(RANDOM LENGTH 12 ALPHABET "abcdefghijklmnopqrstuvwxyz0123456789" suffix)
set(work "${tmp_root}/tarnwick-driver-${suffix}")
file(MAKE_DIRECTORY "${work}")

execute_process(COMMAND "${DRIVER}" INPUT_FILE "${SCRIPT}" WORKING_DIRECTORY "${work}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${work}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "driver exited with ${rc}")
endif()

string(REGEX REPLACE "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9](\\.[0-9]+)?(Z|\\+00:00)"
       "<time\\2>" out "${out}")
string(REGEX REPLACE "[0-9a-f]+-[0-9a-f]+-4[0-9a-f]+-[89ab][0-9a-f]+-[0-9a-f]+" "<uuid>" out "${out}")

file(READ "${EXPECTED}" expected)
if(NOT out STREQUAL expected)
  file(WRITE "${DRIVER}.scenario.actual" "${out}")
  string(REPLACE "\n" ";" got_lines "${out}")
  string(REPLACE "\n" ";" want_lines "${expected}")
  list(LENGTH got_lines got_n)
  list(LENGTH want_lines want_n)
  message(FATAL_ERROR "answers differ from ${EXPECTED} (${got_n} lines, expected ${want_n}); "
                      "the actual answers are in ${DRIVER}.scenario.actual")
endif()
