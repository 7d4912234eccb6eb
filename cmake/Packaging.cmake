# Installing and packaging (`./dev dist` puts both packages under build/dist/).
# Natively: velkano-cli and velkano-phone-sim, their manual pages made from their own --help
# by help2man, velkano-cli's bash completion, README.Debian with the examples (udev rule,
# a station's options) and the station service, packed by CPack as a Debian package.
# For Windows: velkano.exe and velkano-cli.exe with README.txt and LICENSE.txt, as a zip,
# and for the libraries linked into them (libgcrypt, libgpg-error) THIRD-PARTY.txt and the
# LGPL's text (docs/third-party-licences.md says how the LGPL is met).
# The package tests make the package from the build, unpack it and run the programs from it.
include(GNUInstallDirs)

# The programs that print or carry the version.
foreach(program velkano velkano-cli velkano-phone-sim)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE velkano_version)
  endif()
endforeach()

# Installing (and so CPack) takes what is built and does not build everything first:
# ./dev dist builds only the programs it packs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_PACKAGE_NAME velkano)
set(CPACK_PACKAGE_VENDOR "Velkano developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "language pack flasher for mobile phones on a serial cable")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
set(velkano_check_package "${PROJECT_SOURCE_DIR}/packaging/check-package.sh")

if(WIN32)
  install(TARGETS velkano velkano-cli RUNTIME DESTINATION .)
  # Windows line ends, and the version in the README's title.
  configure_file(packaging/README-windows.txt packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE packaging/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(packaging/THIRD-PARTY-windows.txt packaging/THIRD-PARTY.txt @ONLY NEWLINE_STYLE CRLF)
  # The LGPL's text as Debian's base system has it (it holds no @ to replace).
  configure_file(/usr/share/common-licenses/LGPL-2.1 packaging/LGPL-2.1.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/README.txt" "${CMAKE_BINARY_DIR}/packaging/LICENSE.txt"
                "${CMAKE_BINARY_DIR}/packaging/THIRD-PARTY.txt" "${CMAKE_BINARY_DIR}/packaging/LGPL-2.1.txt"
          DESTINATION .)
  # The line's dashboard and alerting rules, for the site's Grafana and Prometheus
  # (README.txt says how windows_exporter serves the metrics).
  install(FILES packaging/grafana-velkano-line.json packaging/examples/velkano-alerts.yml DESTINATION examples)
  # The zone files report --tz reads by name (Windows has none in this form), beside the programs.
  install(DIRECTORY "${CMAKE_BINARY_DIR}/src/cli/zoneinfo" DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "velkano-${PROJECT_VERSION}-windows")
  add_test(NAME package_zip
           COMMAND sh "${velkano_check_package}" zip "${CMAKE_BINARY_DIR}" "${PROJECT_VERSION}")
  # Its Wine may start the prefix's server, which re-points the COM links other tests wire.
  set_tests_properties(package_zip PROPERTIES TIMEOUT 600 LABELS package RESOURCE_LOCK wine-com)
else()
  install(TARGETS velkano-cli velkano-phone-sim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES packaging/velkano-cli.bash-completion RENAME velkano-cli
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
  install(FILES LICENSE RENAME copyright DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velkano-cli")
  install(FILES packaging/lintian-overrides RENAME velkano-cli
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides")
  # A PC for the line: README.Debian; as examples the udev rule, the services' options,
  # the Prometheus pieces (exporter, scrape and alerting configuration) and the Grafana
  # dashboard; the line's service with its options (a conffile) and the station template
  # (installed, not enabled) with their user and log folder, which the postinst makes.
  install(FILES packaging/README.Debian DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velkano-cli")
  install(FILES packaging/examples/60-velkano-serial.rules packaging/examples/station.conf
                packaging/examples/line.conf packaging/examples/prometheus-node-exporter.default
                packaging/examples/prometheus-velkano.yml packaging/examples/velkano-alerts.yml
                packaging/grafana-velkano-line.json
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velkano-cli/examples")
  install(FILES packaging/examples/line.conf DESTINATION /etc/velkano)
  install(FILES packaging/station/velkano-line.service "packaging/station/velkano-station@.service"
          DESTINATION /lib/systemd/system)
  install(FILES packaging/station/velkano-cli.sysusers RENAME velkano-cli.conf DESTINATION /usr/lib/sysusers.d)
  install(FILES packaging/station/velkano-cli.tmpfiles RENAME velkano-cli.conf DESTINATION /usr/lib/tmpfiles.d)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "")
  foreach(control postinst prerm postrm conffiles)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/station/${control}")
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # As a distribution strips its programs: no compiler notes (.comment, .note) either.
  install(CODE "
    foreach(program velkano-cli velkano-phone-sim)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")

  # The package's changelog: packaging/changelog, in Debian's form, whose latest entry is
  # this version and whose signature is the package's maintainer.
  file(STRINGS packaging/changelog changelog_lines REGEX "^(velkano-cli \\(| -- )")
  list(GET changelog_lines 0 changelog_head)
  list(GET changelog_lines 1 changelog_signature)
  if(NOT changelog_head MATCHES "^velkano-cli \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the latest entry is '${changelog_head}', "
                        "not version ${PROJECT_VERSION}: add an entry for it")
  endif()
  string(REGEX REPLACE "^ -- (.*>)  .*" "\\1" velkano_maintainer "${changelog_signature}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog)
  set(changelog "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
  add_custom_command(
    OUTPUT "${changelog}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/packaging/changelog"
            "${CMAKE_BINARY_DIR}/packaging/changelog"
    COMMAND gzip -9nf "${CMAKE_BINARY_DIR}/packaging/changelog"
    DEPENDS packaging/changelog
    COMMENT "The package's changelog"
    VERBATIM)
  add_custom_target(velkano_changelog ALL DEPENDS "${changelog}")
  install(FILES "${changelog}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velkano-cli")

  # Manual pages from the programs' own --help and --version, so that they cannot drift.
  # velkano-cli's is read through packaging/manual-help.py, which adds every command's
  # own help to the overview; packaging/velkano-cli.h2m has the sections help does not
  # carry (the manifest's format, examples).
  find_program(VELKANO_HELP2MAN help2man)
  if(VELKANO_HELP2MAN)
    set(man_dir "${CMAKE_BINARY_DIR}/man")
    set(manual_help "${PROJECT_SOURCE_DIR}/packaging/manual-help.py")
    set(cli_include "${PROJECT_SOURCE_DIR}/packaging/velkano-cli.h2m")
    add_custom_command(
      OUTPUT "${man_dir}/velkano-cli.1.gz"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${man_dir}"
      COMMAND "${VELKANO_HELP2MAN}" --no-info --section=1 "--include=${cli_include}"
              "--help-option=${manual_help} $<TARGET_FILE:velkano-cli> --help"
              "--version-option=${manual_help} $<TARGET_FILE:velkano-cli> --version"
              "--output=${man_dir}/velkano-cli.1" "${Python3_EXECUTABLE}"
      COMMAND gzip -9nf "${man_dir}/velkano-cli.1"
      DEPENDS velkano-cli "${manual_help}" "${cli_include}"
      COMMENT "Manual page velkano-cli(1) from its --help and every command's"
      VERBATIM)
    add_custom_command(
      OUTPUT "${man_dir}/velkano-phone-sim.1.gz"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${man_dir}"
      COMMAND "${VELKANO_HELP2MAN}" --no-info --section=1
              "--name=simulated phones on a pseudo-terminal, for tests and demos"
              "--output=${man_dir}/velkano-phone-sim.1" "$<TARGET_FILE:velkano-phone-sim>"
      COMMAND gzip -9nf "${man_dir}/velkano-phone-sim.1"
      DEPENDS velkano-phone-sim
      COMMENT "Manual page velkano-phone-sim(1) from its --help"
      VERBATIM)
    set(man_pages "${man_dir}/velkano-cli.1.gz" "${man_dir}/velkano-phone-sim.1.gz")
    add_custom_target(velkano_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  else()
    message(WARNING "help2man not found: no manual pages (./dev installs it)")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME velkano-cli)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${velkano_maintainer}")
  # The completion file is inert without it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
  # Lines under 80 columns, as dpkg shows them.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "velkano-cli writes a language pack into a mobile phone's flash
over a serial cable, one phone after another, for service desks and
production lines. velkano-phone-sim plays such phones on a
pseudo-terminal, for trying it out without a phone.")
  add_test(NAME package_deb
           COMMAND sh "${velkano_check_package}" deb "${CMAKE_BINARY_DIR}" "${PROJECT_VERSION}")
  # Packing, compressing and lintian take 10 s on a quiet machine and ten times that beside
  # a build: the limit is only for a hang.
  set_tests_properties(package_deb PROPERTIES TIMEOUT 600 LABELS package)
endif()
include(CPack)
