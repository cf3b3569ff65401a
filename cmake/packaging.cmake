# `cmake --install`, on every preset: the native library where a JVM's
# java.library.path can name it, the command line, the host's Java
# declaration, the example and the docs; on Linux also the simulated library
# and tool and the udev rule that opens the units to the user. scripts/dist
# lays the release out from these installs, and the dev build's is the
# Debian package.
if(HIDUPS_PLATFORM STREQUAL "windows")
  # A DLL is a runtime file: bin/hidups.dll, beside bin/hidupsctl.exe.
  install(TARGETS hidups hidupsctl RUNTIME DESTINATION bin)
else()
  install(TARGETS hidups_native LIBRARY DESTINATION lib)
  install(TARGETS hidups_sim LIBRARY DESTINATION lib/hidups-sim)
  install(TARGETS hidupsctl hidupsctl-sim RUNTIME DESTINATION bin)
endif()
if(HIDUPS_PLATFORM STREQUAL "linux")
  # udev reads /usr/lib/udev/rules.d (and /etc/udev/rules.d), so with another
  # prefix than /usr the rule must be copied there by hand.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-hidups.rules DESTINATION lib/udev/rules.d)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java DESTINATION share/hidups/java/monitor1)
install(FILES ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitor.java
              ${PROJECT_SOURCE_DIR}/examples/fleets/demo.fleet
        DESTINATION share/hidups/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/cli.md ${PROJECT_SOURCE_DIR}/docs/simulation.md
        DESTINATION share/doc/hidups)

# The Debian package of this machine's build: `cpack --config
# build/dev/CPackConfig.cmake` gives hidups_VERSION_ARCH.deb.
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
set(CPACK_PACKAGE_CONTACT "hidups developers <hidups@localhost>")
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
