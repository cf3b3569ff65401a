# The example UPS monitor (examples/java), compiled against the host's
# declaration into build/<preset>/examples; scripts/demo runs it and
# tests/CMakeLists.txt checks its run.
set(EXAMPLE_CLASSES ${CMAKE_BINARY_DIR}/examples)
hidups_javac(example_monitor ${EXAMPLE_CLASSES} COMMENT "Compiling the example UPS monitor"
  SOURCES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java ${PROJECT_SOURCE_DIR}/examples/java/UpsStatusMonitor.java)
