# hidupsctl, the command line on the library's core: `hidupsctl` on this
# machine's HID platform (Linux hidraw, or Windows as hidupsctl.exe),
# `hidupsctl-sim` on the simulator; and, on Linux, uhid-units, which plays a
# fleet file's units as real HID devices through /dev/uhid.

set(HIDUPSCTL_DIR ${PROJECT_SOURCE_DIR}/tools/hidupsctl)
# The unit players' shared code; the wine guest's Windows test program takes
# the report descriptor a unit shows from it too.
set(UNIT_PLAYER_DIR ${PROJECT_SOURCE_DIR}/tools/unit-player)

# The byte texts, the Q1 reply and a recording's fleet strings: pure, and what the tests link.
add_library(hidupsctl_text STATIC
  ${HIDUPSCTL_DIR}/byte_text.cpp
  ${HIDUPSCTL_DIR}/q1_reply.cpp
  ${HIDUPSCTL_DIR}/fleet_segments.cpp
)
target_include_directories(hidupsctl_text PUBLIC ${PROJECT_SOURCE_DIR}/src ${HIDUPSCTL_DIR})
# Bytes are shown as fleet strings hold them (visibleText).
target_link_libraries(hidupsctl_text PUBLIC hidups_fleet)

# Everything but main, the session and the OS, the same in every build; main,
# the session, the OS's part and the platform are linked beside it. The
# command line is here, as its table names each command's run procedure.
add_library(hidupsctl_common STATIC
  ${HIDUPSCTL_DIR}/command_line.cpp
  ${HIDUPSCTL_DIR}/trace_line.cpp
  ${HIDUPSCTL_DIR}/interface_list.cpp
  ${HIDUPSCTL_DIR}/unit_command.cpp
  ${HIDUPSCTL_DIR}/unit_watch.cpp
  ${HIDUPSCTL_DIR}/unit_record.cpp
  ${HIDUPSCTL_DIR}/progress.cpp
  ${HIDUPSCTL_DIR}/host.cpp
)
target_link_libraries(hidupsctl_common PUBLIC hidupsctl_text hidups_core)
# hidups_version.h, for the tool's version.
target_link_libraries(hidupsctl_common PRIVATE hidups_version)

# The native hidupsctl on the build's platform, with the host procedures of
# its system, and what it can tell of a unit out of reach (node_access_*.cpp).
set(HIDUPSCTL_PLATFORM hidups_core_${HIDUPS_PLATFORM})
set(HIDUPSCTL_HOST ${HIDUPSCTL_DIR}/host_${HIDUPS_SYSTEM}.cpp)
# A platform without a node_access file of its own has nothing to add.
if(EXISTS ${HIDUPSCTL_DIR}/node_access_${HIDUPS_PLATFORM}.cpp)
  set(HIDUPSCTL_NODE_ACCESS ${HIDUPSCTL_DIR}/node_access_${HIDUPS_PLATFORM}.cpp)
else()
  set(HIDUPSCTL_NODE_ACCESS ${HIDUPSCTL_DIR}/node_access_none.cpp)
endif()

add_executable(hidupsctl ${HIDUPSCTL_DIR}/main.cpp ${HIDUPSCTL_DIR}/session_native.cpp ${HIDUPSCTL_HOST}
                         ${HIDUPSCTL_NODE_ACCESS})
target_link_libraries(hidupsctl PRIVATE hidupsctl_common ${HIDUPSCTL_PLATFORM})
# --trace and a scan's progress see the core's calls of these platform
# procedures (tools/hidupsctl/platform_wrap.h): session_native.cpp defines
# __wrap_ counterparts of all five, session_sim.cpp of the first two. A test
# links the native session on the simulator so.
function(hidupsctl_wrap_platform target session)
  set(procedures hidOpenDevice hidWaitEvent)
  if(session STREQUAL "native")
    list(APPEND procedures hidWriteReport hidReadReport hidCancelIo)
  endif()
  foreach(procedure ${procedures})
    target_link_options(${target} PRIVATE -Wl,--wrap=${procedure})
  endforeach()
endfunction()
hidupsctl_wrap_platform(hidupsctl native)

add_executable(hidupsctl-sim ${HIDUPSCTL_DIR}/main.cpp ${HIDUPSCTL_DIR}/session_sim.cpp ${HIDUPSCTL_HOST}
               ${HIDUPSCTL_DIR}/node_access_none.cpp)
target_link_libraries(hidupsctl-sim PRIVATE hidupsctl_common hidups_core_sim)
hidupsctl_wrap_platform(hidupsctl-sim sim)

# docs-blocks prints the facts the docs repeat from the code's own tables
# (scripts/docs-blocks, the ctest docs_generated_blocks). It links hidupsctl
# for its usage, on the simulator, whose call record gives the trace example.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(docs-blocks ${PROJECT_SOURCE_DIR}/tools/docs-blocks/docs_blocks.cpp
                             ${HIDUPSCTL_DIR}/session_sim.cpp ${HIDUPSCTL_DIR}/host_posix.cpp
                             ${HIDUPSCTL_DIR}/node_access_none.cpp)
  target_link_libraries(docs-blocks PRIVATE hidupsctl_common hidups_core_sim)
  hidupsctl_wrap_platform(docs-blocks sim)
endif()

if(HIDUPS_SYSTEM STREQUAL "windows")
  # Runs from a plain command line: nothing beside it but Windows itself.
  foreach(program hidupsctl hidupsctl-sim)
    hidups_windows_static(${program})
  endforeach()
  hidups_version_resource(hidupsctl "hidupsctl: is my UPS seen, and does it answer?")
  hidups_version_resource(hidupsctl-sim "hidupsctl-sim: hidupsctl on the simulated units of a fleet file" SIMULATED)
  return()
endif()
# Static, so the tool runs on any Linux whatever its C library, and from the
# kernel guest's bare initramfs.
foreach(program hidupsctl hidupsctl-sim)
  hidups_static_program(${program})
endforeach()

# The unit players play units to the Linux kernel's HID stack, for the hidraw
# platform's tests: uhid-units through /dev/uhid, usb-units as USB devices on
# vhci-hcd.
if(NOT HIDUPS_PLATFORM STREQUAL "linux")
  return()
endif()
# What both unit players share: the command loop, the unit's side of it and
# the report descriptor.
add_library(hidups_unit_player STATIC
  ${UNIT_PLAYER_DIR}/player_loop.cpp
  ${UNIT_PLAYER_DIR}/unit_player.cpp
  ${UNIT_PLAYER_DIR}/unit_descriptor.cpp
  ${UNIT_PLAYER_DIR}/hidraw_node.cpp
)
target_include_directories(hidups_unit_player PUBLIC ${UNIT_PLAYER_DIR})
target_link_libraries(hidups_unit_player PUBLIC hidups_fleet)

set(UHID_UNITS_DIR ${PROJECT_SOURCE_DIR}/tools/uhid-units)
add_executable(uhid-units
  ${UHID_UNITS_DIR}/main.cpp
  ${UHID_UNITS_DIR}/uhid_player.cpp
  ${UHID_UNITS_DIR}/uhid_device.cpp
)
target_link_libraries(uhid-units PRIVATE hidups_unit_player)
hidups_static_program(uhid-units)

set(USB_UNITS_DIR ${PROJECT_SOURCE_DIR}/tools/usb-units)
add_executable(usb-units
  ${USB_UNITS_DIR}/main.cpp
  ${USB_UNITS_DIR}/usb_player.cpp
  ${USB_UNITS_DIR}/usb_descriptors.cpp
  ${USB_UNITS_DIR}/usbip_wire.cpp
  ${USB_UNITS_DIR}/vhci_port.cpp
)
target_link_libraries(usb-units PRIVATE hidups_unit_player)
hidups_static_program(usb-units)

