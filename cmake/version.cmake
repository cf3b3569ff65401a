# One version for everything the build gives out: project(VERSION) reaches
# hidups_version.h (HIDUPS_VERSION, for hidupsctl --version), the Windows
# version resources and the package names (cmake/packaging.cmake).
set(HIDUPS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version/hidups_version.h.in ${HIDUPS_GENERATED_DIR}/hidups_version.h @ONLY)
add_library(hidups_version INTERFACE)
target_include_directories(hidups_version INTERFACE ${HIDUPS_GENERATED_DIR})

if(HIDUPS_PLATFORM STREQUAL "windows")
  enable_language(RC)
  # Gives TARGET (a DLL or a program) a version resource that Explorer's
  # file properties show.
  function(hidups_version_resource target description)
    get_target_property(type ${target} TYPE)
    set(HIDUPS_RC_NAME ${target})
    set(HIDUPS_RC_DESCRIPTION "${description}")
    if(type STREQUAL "SHARED_LIBRARY")
      set(HIDUPS_RC_FILE ${target}.dll)
      set(HIDUPS_RC_TYPE VFT_DLL)
    else()
      set(HIDUPS_RC_FILE ${target}.exe)
      set(HIDUPS_RC_TYPE VFT_APP)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version/version.rc.in ${HIDUPS_GENERATED_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${HIDUPS_GENERATED_DIR}/${target}.rc)
  endfunction()
endif()
