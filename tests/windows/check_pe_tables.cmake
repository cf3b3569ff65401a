# Checks the export and import tables of hidups.dll, as objdump -p shows them.
#   cmake -DOBJDUMP=<objdump> -DDLL=<hidups.dll> -DBITS=<32|64> [-DPLATFORM=sim] -P check_pe_tables.cmake
#
# Exports: exactly the nine native methods and JNI_OnUnload, by name, under
# the name the JVM of that width looks up (32-bit: _name@N with N the
# argument bytes). Imports:
# Windows system DLLs only, so the DLL needs nothing beside it: the simulated
# DLL (PLATFORM sim) reaches no device, so only KERNEL32 and msvcrt.

set(methods
  findAllUSB:8 findUSBDevices:24 OrderUPS:24 closeUSB:16 getSeviralNumByIndex:12
  getVendorIdByIndex:12 getProductIdByIndex:12 getHandleByIndex:12 freeList:8)
if(PLATFORM STREQUAL "sim")
  set(allowed_imports kernel32.dll msvcrt.dll)
else()
  set(allowed_imports hid.dll kernel32.dll msvcrt.dll setupapi.dll)
endif()

set(expected_exports JNI_OnUnload)
if(BITS EQUAL 32)
  set(expected_exports _JNI_OnUnload@8)
endif()
foreach(entry ${methods})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 method)
  list(GET parts 1 bytes)
  if(BITS EQUAL 32)
    list(APPEND expected_exports "_Java_monitor1_WindowsUSB_${method}@${bytes}")
  else()
    list(APPEND expected_exports "Java_monitor1_WindowsUSB_${method}")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "FAIL ${OBJDUMP} -p ${DLL} exited with ${status}")
endif()
string(REPLACE ";" "<semicolon>" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(section none)
set(exports "")
set(imports "")
set(address_entries -1)
set(delay_imports "")
set(failures 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^Export Address Table -- ")
    set(section addresses)
    set(address_entries 0)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[^\t ]")
    set(section none)
  elseif(section STREQUAL "addresses" AND line MATCHES "^\t\\[ *[0-9]+\\]")
    math(EXPR address_entries "${address_entries} + 1")
  elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "^\tDLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll_name)
    list(APPEND imports ${dll_name})
  endif()
  if(line MATCHES "^Entry d ([0-9a-f]+) ([0-9a-f]+) Delay Import Directory" AND NOT CMAKE_MATCH_2 MATCHES "^0+$")
    set(delay_imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

macro(report ok what)
  if(${ok})
    message(STATUS "PASS ${what}")
  else()
    message(STATUS "FAIL ${what}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# Shows a table's names sorted, and reports whether they are exactly the expected ones.
macro(report_names kind names expected what)
  list(SORT ${names})
  list(SORT ${expected})
  string(REPLACE ";" " " shown "${${names}}")
  message(STATUS "${kind}: ${shown}")
  set(same FALSE)
  if("${${names}}" STREQUAL "${${expected}}")
    set(same TRUE)
  endif()
  report(same "${what}")
endmacro()

report_names(exports exports expected_exports "${BITS}-bit DLL exports exactly the nine native method names and JNI_OnUnload")

# Every exported address has a name: nothing is exported by ordinal alone.
set(all_named FALSE)
list(LENGTH expected_exports expected_count)
if(address_entries EQUAL expected_count)
  set(all_named TRUE)
endif()
report(all_named "export address table has ${expected_count} entries (seen ${address_entries})")

list(REMOVE_DUPLICATES imports)
string(REPLACE ";" ", " allowed_shown "${allowed_imports}")
report_names(imports imports allowed_imports "imports exactly ${allowed_shown}")

set(no_delay TRUE)
if(delay_imports)
  set(no_delay FALSE)
endif()
report(no_delay "no delay-load imports")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} PE table check(s) failed for ${DLL}")
endif()
