# One version for everything the build gives out: project(VERSION) reaches
# hidups_version.h (HIDUPS_VERSION, for hidupsctl --version), the Windows
# version resources and the package names (cmake/packaging.cmake).
# Where users report a problem, the project's own address: hidupsctl
# --version prints it (HIDUPS_BUG_REPORTS in hidups_version.h), and the
# release's README takes it from here.
set(HIDUPS_BUG_REPORTS "https://hidups.example.org/issues")
# The licence and its copyright holder; the copyright line is LICENSE's own,
# so that the version resources say what the licence says.
set(HIDUPS_LICENSE_NAME "MIT")
set(HIDUPS_AUTHORS "the hidups authors")
# What each library is, as its Windows version resource and the Linux
# library's own line (cmake/posix.cmake) say: both are named hidups, so a
# simulated one shipped by mistake shows only here.
set(HIDUPS_NATIVE_DESCRIPTION "UPS units on USB HID for Java")
set(HIDUPS_SIM_DESCRIPTION "simulated UPS units for Java hosts' tests")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE HIDUPS_COPYRIGHT REGEX "^Copyright .* ${HIDUPS_AUTHORS}$" LIMIT_COUNT 1)
if(NOT HIDUPS_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line 'Copyright ... ${HIDUPS_AUTHORS}'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
set(HIDUPS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version/hidups_version.h.in ${HIDUPS_GENERATED_DIR}/hidups_version.h @ONLY)
add_library(hidups_version INTERFACE)
target_include_directories(hidups_version INTERFACE ${HIDUPS_GENERATED_DIR})

if(HIDUPS_SYSTEM STREQUAL "windows")
  enable_language(RC)
  # Gives TARGET (a DLL or a program) a version resource that Explorer's
  # file properties show; SIMULATED: one of the simulator's, which says so in
  # its product name too, so that a simulated DLL shipped by mistake shows.
  function(hidups_version_resource target description)
    cmake_parse_arguments(PARSE_ARGV 2 arg "SIMULATED" "" "")
    set(HIDUPS_RC_PRODUCT hidups)
    if(arg_SIMULATED)
      set(HIDUPS_RC_PRODUCT "hidups (simulated)")
    endif()
    get_target_property(type ${target} TYPE)
    # The file's name: its OUTPUT_NAME when it has one (the simulated DLL's is hidups).
    get_target_property(file_name ${target} OUTPUT_NAME)
    if(NOT file_name)
      set(file_name ${target})
    endif()
    set(HIDUPS_RC_NAME ${file_name})
    set(HIDUPS_RC_DESCRIPTION "${description}")
    if(type STREQUAL "SHARED_LIBRARY")
      set(HIDUPS_RC_FILE ${file_name}.dll)
      set(HIDUPS_RC_TYPE VFT_DLL)
    else()
      set(HIDUPS_RC_FILE ${file_name}.exe)
      set(HIDUPS_RC_TYPE VFT_APP)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version/version.rc.in ${HIDUPS_GENERATED_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${HIDUPS_GENERATED_DIR}/${target}.rc)
  endfunction()
endif()
