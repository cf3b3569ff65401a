# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer,
# built only with HIDUPS_FUZZ (the `fuzz` preset). fuzz/README.md tells how to
# run them; scripts/test-fuzz.sh runs each for a bounded time.
if(NOT HIDUPS_FUZZ)
  return()
endif()
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles([[
  #include <cstddef>
  #include <cstdint>
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] HIDUPS_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT HIDUPS_HAVE_LIBFUZZER)
  message(STATUS "libFuzzer not found: no fuzz targets (use the fuzz preset, with clang and libclang-rt-14-dev)")
  return()
endif()

# The code under test, compiled again with coverage instrumentation: the
# core, the Java text conversion and the parsers of outside data (hidupsctl's
# Q1 decoder among them). The rest
# of the simulator only stands in for the units: it gets the sanitizers but
# no coverage, which would slow every execution down and steer the fuzzer
# towards the simulator's own paths.
get_target_property(fuzz_tested_sources hidups_core SOURCES)
list(TRANSFORM fuzz_tested_sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
list(APPEND fuzz_tested_sources
  ${PROJECT_SOURCE_DIR}/src/jni/modified_utf8.cpp
  ${PROJECT_SOURCE_DIR}/src/transport/platform/linux/report_descriptor.cpp
  ${PROJECT_SOURCE_DIR}/src/fleet/fleet_file.cpp
  ${PROJECT_SOURCE_DIR}/src/fleet/fleet_writer.cpp
  ${PROJECT_SOURCE_DIR}/tools/hidupsctl/q1_reply.cpp)
set(fuzz_simulator_sources "")
foreach(part hidups_platform_sim hidups_fleet)
  get_target_property(part_dir ${part} SOURCE_DIR)
  get_target_property(part_sources ${part} SOURCES)
  list(TRANSFORM part_sources PREPEND ${part_dir}/)
  list(APPEND fuzz_simulator_sources ${part_sources})
endforeach()
list(REMOVE_ITEM fuzz_simulator_sources ${PROJECT_SOURCE_DIR}/src/fleet/fleet_file.cpp
     ${PROJECT_SOURCE_DIR}/src/fleet/fleet_writer.cpp)

add_library(hidups_fuzz_code OBJECT ${fuzz_tested_sources})
target_compile_options(hidups_fuzz_code PRIVATE -fsanitize=fuzzer-no-link)
add_library(hidups_fuzz_simulator OBJECT ${fuzz_simulator_sources})
foreach(part hidups_fuzz_code hidups_fuzz_simulator)
  target_include_directories(${part} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools/hidupsctl)
  target_compile_options(${part} PUBLIC ${HIDUPS_SANITIZER_FLAGS})
endforeach()

add_custom_target(fuzz_targets)
foreach(target hostile_units fleet_file report_descriptor modified_utf8 q1_reply)
  add_executable(${target}_fuzz ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzz.cpp)
  target_compile_options(${target}_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(${target}_fuzz PRIVATE -fsanitize=fuzzer ${HIDUPS_SANITIZER_FLAGS})
  target_link_libraries(${target}_fuzz PRIVATE hidups_fuzz_code hidups_fuzz_simulator)
  set_target_properties(${target}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_targets ${target}_fuzz)
endforeach()
