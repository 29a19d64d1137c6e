# Fails when a tracked C++ source is not as clang-format leaves it under the
# tree's .clang-format. CTest runs it as
#   cmake -DSOURCE_DIR=<top of the tree> -DCLANG_FORMAT=<program> -P check-format.cmake
# The layout depends on the clang-format release, so the one the sources are
# formatted with is required.
set(KORVET_CLANG_FORMAT_MAJOR 14)

if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message(FATAL_ERROR "clang-format ${KORVET_CLANG_FORMAT_MAJOR} not found (scripts/install-deps installs it)")
endif()
execute_process(COMMAND "${CLANG_FORMAT}" --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "version ${KORVET_CLANG_FORMAT_MAJOR}\\.")
  string(STRIP "${version}" version)
  # Another release lays out the same sources differently: that says nothing
  # about them, so the check stands aside (CTest shows it as skipped).
  message(FATAL_ERROR "SKIPPED: the sources are formatted with clang-format "
                      "${KORVET_CLANG_FORMAT_MAJOR}; ${CLANG_FORMAT} is: ${version}")
endif()

execute_process(COMMAND git ls-files -- "*.cc" "*.h"
                WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE files RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE_DIR} is not a git checkout: no list of tracked sources")
endif()
string(STRIP "${files}" files)
string(REPLACE "\n" ";" files "${files}")

execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
                WORKING_DIRECTORY "${SOURCE_DIR}"
                RESULT_VARIABLE rc ERROR_VARIABLE found)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${found}\nnot formatted as .clang-format says: run\n"
                      "  git ls-files '*.cc' '*.h' | xargs ${CLANG_FORMAT} -i\n"
                      "and protect tables that are one row per line with // clang-format off/on")
endif()
list(LENGTH files count)
message(STATUS "${count} sources formatted")
