# The platform-independent parts of the library, shared by every build.

# Registry, transport and discovery: never sees an OS or JNI header.
add_library(hidups_core OBJECT
  src/registry/slot_table.cpp
  src/registry/model_list.cpp
  src/transport/device_channel.cpp
  src/transport/report_exchange.cpp
  src/discovery/identity.cpp
  src/discovery/candidate.cpp
  src/discovery/full_scan.cpp
  src/discovery/serial_search.cpp
)
target_include_directories(hidups_core PUBLIC ${PROJECT_SOURCE_DIR}/src)

# The exported native methods. Each build compiles them against its own JNI
# headers (the JDK's on Linux, the JDK 17 jni.h with our jni_md.h for Windows).
set(HIDUPS_JNI_SOURCES
  ${PROJECT_SOURCE_DIR}/src/jni/java_text.cpp
  ${PROJECT_SOURCE_DIR}/src/jni/java_string.cpp
  ${PROJECT_SOURCE_DIR}/src/jni/registry_methods.cpp
  ${PROJECT_SOURCE_DIR}/src/jni/device_methods.cpp
)
