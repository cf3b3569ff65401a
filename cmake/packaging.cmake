# `cmake --install`: the native library where a JVM's java.library.path can
# name it, the simulated one beside it, the command line, the host's Java
# declaration, the example and the udev rule that opens the units to the user.
install(TARGETS hidups_native LIBRARY DESTINATION lib)
install(TARGETS hidups_sim LIBRARY DESTINATION lib/hidups-sim)
install(TARGETS hidupsctl hidupsctl-sim RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java DESTINATION share/hidups/java/monitor1)
install(FILES ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitor.java
              ${PROJECT_SOURCE_DIR}/examples/fleets/demo.fleet
        DESTINATION share/hidups/examples)
install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md ${PROJECT_SOURCE_DIR}/docs/simulation.md DESTINATION share/doc/hidups)
# udev reads /usr/lib/udev/rules.d (and /etc/udev/rules.d), so with another
# prefix than /usr the rule must be copied there by hand.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-hidups.rules DESTINATION lib/udev/rules.d)
