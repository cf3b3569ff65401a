# The JDK the build compiles against: JAVA_HOME when it is set, otherwise the
# JDK whose javac is on the PATH (through its links, as with Debian's
# alternatives). FindJava and FindJNI read JAVA_HOME, so it is set for them.
if("$ENV{JAVA_HOME}" STREQUAL "")
  find_program(HIDUPS_JAVAC javac PATHS ENV PATH NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT HIDUPS_JAVAC)
    message(FATAL_ERROR "No JDK: neither JAVA_HOME is set nor javac on the PATH. Install a JDK "
                        "(Debian, Ubuntu: apt-get install openjdk-17-jdk-headless; Fedora: dnf install "
                        "java-17-openjdk-devel) or set JAVA_HOME to one.")
  endif()
  file(REAL_PATH ${HIDUPS_JAVAC} javac_path)
  cmake_path(GET javac_path PARENT_PATH javac_bin)
  cmake_path(GET javac_bin PARENT_PATH jdk_home)
  set(ENV{JAVA_HOME} ${jdk_home})
endif()
set(HIDUPS_JDK $ENV{JAVA_HOME})
if(NOT EXISTS ${HIDUPS_JDK}/include/jni.h)
  message(FATAL_ERROR "${HIDUPS_JDK} has no include/jni.h: it is a Java runtime, not a JDK. Install a JDK "
                      "(Debian, Ubuntu: apt-get install openjdk-17-jdk-headless) or set JAVA_HOME to one.")
endif()
message(STATUS "JDK: ${HIDUPS_JDK}")
