# Benchmarks of what the library adds to the platform's own cost; bench/run
# runs them and prints the table. They are no tests: nothing here goes to
# ctest. A sanitized build measures the sanitizers, and its allocator would
# clash with the allocation hook, so it has no benchmarks.
if(HIDUPS_SANITIZE OR NOT HIDUPS_BENCH)
  return()
endif()
set(BENCH_DIR ${PROJECT_SOURCE_DIR}/bench)
set(BENCH_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)

# Windows: hidups.dll under wine in the wine guest, against raw Win32 loops
# on the same units, through the JNIEnv and the unit player of the guest's
# tests. Static, as they are; it finds hidups.dll beside itself.
if(HIDUPS_SYSTEM STREQUAL "windows")
  add_executable(hidups_dll_bench
    ${BENCH_DIR}/windows/dll_bench.cpp
    ${BENCH_DIR}/windows/import_timer.cpp
    ${BENCH_TESTS_DIR}/windows/import_table.cpp
    ${BENCH_DIR}/windows/win32_raw_loops.cpp
    ${BENCH_TESTS_DIR}/support/fake_jni_env.cpp
    ${BENCH_TESTS_DIR}/windows/hid_devices.cpp
    ${BENCH_TESTS_DIR}/support/unit_player_files.cpp
  )
  # The library's headers give the raw loops its time-out and buffer sizes.
  target_include_directories(hidups_dll_bench PRIVATE ${HIDUPS_WINDOWS_JNI_INCLUDES} ${BENCH_DIR}
    ${BENCH_TESTS_DIR}/windows ${BENCH_TESTS_DIR}/support ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(hidups_dll_bench PRIVATE setupapi hid)
  hidups_windows_static(hidups_dll_bench)
  add_dependencies(hidups_dll_bench hidups)
  return()
endif()

find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: no benchmarks (install libbenchmark-dev)")
  return()
endif()

# The simulated machines and the hand-written baselines both programs use.
add_library(hidups_bench_support STATIC
  ${BENCH_DIR}/bench_machines.cpp
  ${BENCH_DIR}/raw_platform_loops.cpp
  ${BENCH_DIR}/baseline_check.cpp
)
target_link_libraries(hidups_bench_support PUBLIC hidups_core_sim)

add_executable(time_and_heap_bench ${BENCH_DIR}/time_and_heap_bench.cpp ${BENCH_DIR}/alloc_counter.cpp)
target_link_libraries(time_and_heap_bench PRIVATE hidups_bench_support benchmark::benchmark)

add_executable(instruction_count ${BENCH_DIR}/instruction_count.cpp)
target_link_libraries(instruction_count PRIVATE hidups_bench_support)

# OrderUPS through a JVM against a native method that only returns a String.
add_library(hidups_bench_noop SHARED ${BENCH_DIR}/jni/no_op_native.cpp)
target_include_directories(hidups_bench_noop PRIVATE ${JNI_INCLUDE_DIRS} ${BENCH_DIR})
set_target_properties(hidups_bench_noop PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

hidups_javac(bench_java ${CMAKE_BINARY_DIR}/bench/classes COMMENT "Compiling the Java benchmark"
  SOURCES ${PROJECT_SOURCE_DIR}/java/monitor1/WindowsUSB.java ${BENCH_DIR}/java/hidupsbench/OrderUpsBench.java)

# Everything bench/run needs, the simulated library included.
add_custom_target(bench_programs DEPENDS time_and_heap_bench instruction_count hidups_bench_noop bench_java hidups_sim)

# Inside the kernel guest: an exchange on hidraw against a raw read/poll
# loop, on the guest's unit player. Static, as the guest's other programs.
if(TARGET hidups_guest_tests)
  add_executable(hidraw_exchange_bench
    ${BENCH_DIR}/kernel/hidraw_exchange_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/guest_harness.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/guest_harness_posix.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/units_process.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/fleet_labels.cpp
  )
  target_include_directories(hidraw_exchange_bench PRIVATE ${BENCH_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(hidraw_exchange_bench PRIVATE hidups_core_linux hidups_fleet)
  hidups_static_program(hidraw_exchange_bench)
  # The guest that bench/run boots for the kernel figure.
  add_dependencies(bench_programs hidraw_exchange_bench hidups_guest_tests uhid-units usb-units)
endif()
