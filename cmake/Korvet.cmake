# Helpers shared by every directory of the build.

# korvet_test(<name> SOURCES <files...> LIBS <libs...>)
# A GoogleTest suite registered with CTest; skipped in the fuzz configuration.
function(korvet_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(KORVET_FUZZ)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KORVET_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# korvet_fuzz(<name> SOURCES <files...> LIBS <libs...> [CORPUS <dir>] [DICT <file>])
# A libFuzzer target, built only in the fuzz configuration. Its CTest entry is
# a short smoke run over the seed corpus so the harness cannot rot.
function(korvet_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT KORVET_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(args -runs=20000 -max_total_time=30 -rss_limit_mb=1024)
  if(F_DICT)
    list(APPEND args -dict=${F_DICT})
  endif()
  set(corpus_copy ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  if(F_CORPUS)
    add_test(NAME ${name}_smoke
      COMMAND sh -c "rm -rf '${corpus_copy}' && cp -r '${F_CORPUS}' '${corpus_copy}' && exec \"$0\" \"$@\" '${corpus_copy}'"
        $<TARGET_FILE:${name}> ${args})
  else()
    add_test(NAME ${name}_smoke COMMAND ${name} ${args})
  endif()
endfunction()
