# `cmake --install`, on every preset: the native library where a JVM's
# java.library.path can name it, the command line, the simulated library and
# tool, the host's Java declaration, the example and the docs; on Linux also
# the udev rule that opens the units to the user. scripts/dist
# lays the release out from these installs, and the dev build's is the
# Debian package.
if(HIDUPS_SYSTEM STREQUAL "windows")
  # A DLL is a runtime file: bin/hidups.dll, beside bin/hidupsctl.exe; the
  # simulated ones in bin/sim.
  install(TARGETS hidups hidupsctl RUNTIME DESTINATION bin)
  install(TARGETS hidups_sim hidupsctl-sim RUNTIME DESTINATION bin/sim)
else()
  # Debian's folders: the native library in the multiarch JNI folder, which
  # OpenJDK's default java.library.path holds (no -Djava.library.path
  # needed) and ldconfig does not read; the simulated one in a folder of its
  # own, which only a host's tests name.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(HIDUPS_LIB_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(HIDUPS_LIB_DIR lib)
  endif()
  set(HIDUPS_JNI_DIR ${HIDUPS_LIB_DIR}/jni CACHE STRING "Install folder of the native JNI library")
  set(HIDUPS_SIM_DIR ${HIDUPS_LIB_DIR}/hidups/sim CACHE STRING "Install folder of the simulated JNI library")
  install(TARGETS hidups_native LIBRARY DESTINATION ${HIDUPS_JNI_DIR})
  install(TARGETS hidups_sim LIBRARY DESTINATION ${HIDUPS_SIM_DIR})
  install(TARGETS hidupsctl hidupsctl-sim RUNTIME DESTINATION bin)
endif()
if(HIDUPS_PLATFORM STREQUAL "linux")
  # udev reads /usr/lib/udev/rules.d (and /etc/udev/rules.d), so with another
  # prefix than /usr the rule must be copied there by hand.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-hidups.rules DESTINATION lib/udev/rules.d)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java DESTINATION share/hidups/java/monitor1)
# The example, its JUnit test and every example fleet, laid out as in the
# source tree.
file(GLOB example_fleets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/fleets/*.fleet)
install(FILES ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitor.java
              ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitorTest.java
        DESTINATION share/hidups/examples/java)
install(FILES ${example_fleets} DESTINATION share/hidups/examples/fleets)
# The guides for hosts and users, which speak of installed files only: the
# repository's README and the performance guide are the sources' own.
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/docs/cli.md
              ${PROJECT_SOURCE_DIR}/docs/simulation.md ${PROJECT_SOURCE_DIR}/NOTICES.md
        DESTINATION share/doc/hidups)
if(HIDUPS_PLATFORM STREQUAL "linux")
  # Debian's copyright and changelog (compressed as policy asks: gzip -9n,
  # no name or time in the header) and lintian's overrides, each with why.
  set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
  set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  execute_process(COMMAND gzip -9n -c INPUT_FILE ${debian_dir}/changelog OUTPUT_FILE ${changelog_gz}
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_dir}/changelog)
  # The project's own changelog, where Debian keeps an upstream one.
  set(upstream_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  execute_process(COMMAND gzip -9n -c INPUT_FILE ${PROJECT_SOURCE_DIR}/CHANGELOG.md OUTPUT_FILE ${upstream_changelog_gz}
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  install(FILES ${debian_dir}/copyright ${changelog_gz} ${upstream_changelog_gz} DESTINATION share/doc/hidups)
  install(FILES ${debian_dir}/lintian-overrides DESTINATION share/lintian/overrides RENAME hidups)
  # The release's README (scripts/dist ships it), with the version and the
  # address for problems filled in.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/release/README.md ${CMAKE_BINARY_DIR}/packaging/release-README.md @ONLY)
endif()

# The Debian package of this machine's build: `cpack --config
# build/dev/CPackConfig.cmake` gives hidups_VERSION-REVISION_ARCH.deb.
if(NOT HIDUPS_PLATFORM STREQUAL "linux" OR CMAKE_CROSSCOMPILING)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hidups)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "UPS units on USB HID for Java monitors (JNI library, hidupsctl, udev rule)")
set(CPACK_PACKAGE_DESCRIPTION "The native side of a Java UPS monitor: libhidups.so, loaded through JNI,
talks to uninterruptible power supplies attached by USB as HID devices.
hidupsctl lists the units and sends them commands; the udev rule lets the
logged-in user open them.")
# The same as in packaging/debian/changelog's entries.
set(CPACK_PACKAGE_CONTACT "hidups developers <hidups@example.org>")
# The package's revision of the release: Debian's changelog names it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The baseline tests/exports/check_symbol_baseline.sh holds the libraries to;
# hidupsctl is static.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.17), libgcc-s1 | libgcc1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
                                       ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
