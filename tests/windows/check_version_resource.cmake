# Checks that each of FILES has a version resource of VERSION, by the UTF-16
# strings the resource compiler puts there.
#   cmake -DSTRINGS=<strings> "-DFILES=<a.dll;b.exe>" -DVERSION=<x.y.z> -P check_version_resource.cmake
cmake_policy(SET CMP0007 NEW)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${STRINGS} -el ${file} OUTPUT_VARIABLE texts RESULT_VARIABLE status)
  string(REPLACE "\n" ";" texts "${texts}")
  get_filename_component(name ${file} NAME)
  foreach(wanted FileVersion ProductVersion OriginalFilename ${VERSION} ${name})
    list(FIND texts "${wanted}" found)
    if(NOT status EQUAL 0 OR found EQUAL -1)
      message(SEND_ERROR "FAIL ${file}: no version resource string '${wanted}'")
    endif()
  endforeach()
endforeach()
