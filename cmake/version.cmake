# One version for everything the build gives out: project(VERSION) reaches
# hidups_version.h (HIDUPS_VERSION, for hidupsctl --version), the Windows
# version resources and the package names (cmake/packaging.cmake).
set(HIDUPS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version/hidups_version.h.in ${HIDUPS_GENERATED_DIR}/hidups_version.h @ONLY)
add_library(hidups_version INTERFACE)
target_include_directories(hidups_version INTERFACE ${HIDUPS_GENERATED_DIR})

if(HIDUPS_SYSTEM STREQUAL "windows")
  enable_language(RC)
  # Gives TARGET (a DLL or a program) a version resource that Explorer's
  # file properties show.
  function(hidups_version_resource target description)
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
