# What `make install` puts where, `make uninstall`, and the Debian package
# (CPack) from the same rules. An installed program finds the files it reads
# beside itself in ${KORVET_DATA_DIR} (dos::ProgramFilesDir), the build tree's
# beside the binary.

if(KORVET_FUZZ)
  return()
endif()

set(KORVET_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvet-pis)

# `cmake --build build --target programs`: what is installed, without the tests.
add_custom_target(programs)
foreach(program ${KORVET_PROGRAMS})
  if(TARGET ${program})
    add_dependencies(programs ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# Installing copies what `programs` built; it does not build the whole tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(FILES locater/SEGLOC.USE eprom/SUMKA.USE DESTINATION ${KORVET_DATA_DIR})
# SEGLOC cannot run without a default configuration: the example's, which
# reads the map form of its linker and keeps the temporary files in the
# current directory.
install(FILES examples/segloc.cfg DESTINATION ${KORVET_DATA_DIR} RENAME SEGLOC.CFG)

file(GLOB KORVET_MAN1 ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB KORVET_MAN7 ${PROJECT_SOURCE_DIR}/man/*.7)
install(FILES ${KORVET_MAN1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${KORVET_MAN7} DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)

# The references, the guide and the example project, with the executable the
# build makes of its stand-in, so the demo's steps run from the installed tree.
install(FILES README.md DESTINATION ${KORVET_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${KORVET_DOC_DIR} FILES_MATCHING PATTERN "*.md")
install(FILES examples/README.md examples/soustruh.pis examples/soustruh_exe.asm examples/soustruh.map
              examples/soustruh.lst examples/segloc.cfg examples/locate.cfg examples/soustruh.sum
              examples/demo.sum examples/PELIKAN.KNF
        DESTINATION ${KORVET_DOC_DIR}/examples)
install(DIRECTORY examples/fragments DESTINATION ${KORVET_DOC_DIR}/examples)
if(TARGET example_fragments)
  add_dependencies(programs example_fragments)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/fragments DESTINATION ${KORVET_DOC_DIR}/examples
          FILES_MATCHING PATTERN "*.bin")
endif()
if(TARGET example_exe)
  add_dependencies(programs example_exe)
  install(FILES ${PROJECT_BINARY_DIR}/examples/soustruh.exe DESTINATION ${KORVET_DOC_DIR}/examples)
endif()

# The Debian package: korvet-pis_<version>_<arch>.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvet-pis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "KORVET PIS toolchain: compiler, locater, EPROM builder and debugger of the CNC's PLC")
set(CPACK_PACKAGE_CONTACT "KORVET PIS toolchain <korvet-pis@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link (ncurses, the C++ run-time), as dpkg finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KALORA compiles PIS programs, SEGLOC locates the linked executable into\ntarget images, SUMKA builds EPROM images with checksums, PELIKAN debugs the\nprogram on the controller over a serial line (SERLINK, the resident serial\ndriver, in front of it), korvet-sim plays the controller.")
include(CPack)

set(KORVET_PROGRAM_FILES "")
foreach(program ${KORVET_PROGRAMS})
  if(TARGET ${program})
    list(APPEND KORVET_PROGRAM_FILES $<TARGET_FILE:${program}>)
  endif()
endforeach()
add_test(NAME standard_options
  COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/tests/standard_options.sh ${PROJECT_VERSION} ${KORVET_PROGRAM_FILES})

# The installed tree and the package run the demo's steps from elsewhere;
# the demo itself runs, its PELIKAN session included.
if(NOT KORVET_SANITIZE)
  add_test(NAME demo
    COMMAND ${CMAKE_COMMAND} -E env KORVET_DEMO_BUILD=${PROJECT_BINARY_DIR}
            KORVET_DEMO_OUT=${PROJECT_BINARY_DIR}/demo_test sh ${PROJECT_SOURCE_DIR}/scripts/demo)
  set_tests_properties(demo PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "PELIKAN       stopped at line 110 \\(RLO 1, DR 50\\), C_MAZ = 31H")
  foreach(mode install package)
    add_test(NAME ${mode}_tree
      COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/tests/install_test.sh ${mode} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(${mode}_tree PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:" TIMEOUT 120)
  endforeach()
endif()
