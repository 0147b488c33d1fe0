# The Debian package, made by `cpack -G DEB` in a build folder (script/package
# configures, builds, packages and checks it). It holds the program and its
# manual page, the demo recording and script under /usr/share/tonalog/, and
# under /usr/share/doc/tonalog/ the README, the receiver card's documents
# (the parts list, the notes and the two schematics the first page names),
# the copyright file and the changelog, the README's details and drawing in
# docs/ and the GPIO drop-in in examples/; the service unit too, where the
# source tree has one, with the sysusers.d file of the system user it runs as,
# which the package's postinst creates. Its dependencies are found by
# dpkg-shlibdeps.

install(FILES samples/demo-calls.wav samples/demo-calls.script DESTINATION share/tonalog)
install(FILES README.md card/PARTS.TXT card/NOTES.TXT card/SCAN.GIF card/LINE.GIF packaging/copyright
        DESTINATION share/doc/tonalog)
# The details the README points to, the drawing of a module on GPIO, and the
# service's drop-in for GPIO chips, to be copied into place where wanted (it
# needs the group gpio, so it is not installed active).
install(FILES docs/details.md docs/PI.GIF DESTINATION share/doc/tonalog/docs)
install(FILES contrib/tonalog-gpio.conf DESTINATION share/doc/tonalog/examples)
# The service unit, where there is one; a build notices when it comes or goes.
file(GLOB TONALOG_SERVICE_UNIT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/contrib/tonalog.service)
if(TONALOG_SERVICE_UNIT)
  install(FILES ${TONALOG_SERVICE_UNIT} DESTINATION /lib/systemd/system)
  install(FILES contrib/tonalog.sysusers DESTINATION lib/sysusers.d RENAME tonalog.conf)
endif()

# Debian keeps manual pages and changelogs compressed (gzip -9n: no name and
# no time stamp, so the same sources give the same bytes). The manual page
# installed with the program is compressed where it lies.
set(TONALOG_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
configure_file(packaging/changelog.in ${TONALOG_CHANGELOG} @ONLY)
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND gzip -9nf \"\${root}/share/man/man1/tonalog.1\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9nc \"${TONALOG_CHANGELOG}\"
    OUTPUT_FILE \"\${root}/share/doc/tonalog/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonalog)
set(CPACK_PACKAGE_VENDOR "Quillmarsh of Tarnwick")
set(CPACK_PACKAGE_CONTACT "Quillmarsh of Tarnwick <tonalog@quillmarsh.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "log the numbers dialled on a telephone line from a DTMF receiver")
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tonalog hears the DTMF keys dialled on a telephone or radio line and logs
each call with its time and date to DTMF.DAT.
.
Receivers: an 8870-type receiver chip on a card wired to the parallel port
(parts list, notes and schematics included); the same chip on a module
wired to five GPIO lines of a single-board computer; and a software
receiver that hears a recording (WAV, FLAC and other formats), audio piped
to standard input (from a radio), or an ALSA capture device. A script of
status bytes stands in for any of them in tests and demos.
.
Ways of running: a dialogue on an 80x25 text screen; unattended, as a
service (a systemd unit included) or at the end of a pipe; decoding
recordings as fast as the processor allows, to DAT, CSV or JSON lines;
and calibration of the polling pass.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package made as script/package makes it (a build of its own with
# Debian's flags and warnings as errors), its contents, its dependencies and
# lintian's verdict, checked from the test suite (not under the sanitizers:
# the package is a release).
if(TONALOG_TESTS AND NOT TONALOG_SANITIZE)
  add_test(NAME debian_package
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/check-package --build ${CMAKE_BINARY_DIR}/debian-flags
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()
