# The Windows test program of the wine guest: hidups.dll through its exports
# on the uhid units of the kernel guest, under wine's HID stack. It runs in
# the guest (scripts/test-windows.sh boots it), not under ctest: this
# machine's kernel has no uhid.
add_executable(hidups_dll_guest_tests
  tests/wine-guest/dll_guest_tests.cpp
  tests/wine-guest/guest_harness_windows.cpp
  tests/kernel/guest_scenarios.cpp
  tests/kernel/guest_harness.cpp
  tests/windows/fake_jni_env.cpp
  tests/windows/hid_devices.cpp
)
target_include_directories(hidups_dll_guest_tests PRIVATE ${HIDUPS_WINDOWS_JNI_INCLUDES}
  ${PROJECT_SOURCE_DIR}/tests/kernel ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(hidups_dll_guest_tests PRIVATE setupapi hid)
target_link_options(hidups_dll_guest_tests PRIVATE -static -static-libgcc -static-libstdc++)
# It finds hidups.dll beside itself.
add_dependencies(hidups_dll_guest_tests hidups)
