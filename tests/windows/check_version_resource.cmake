# Checks that each of FILES has a version resource of VERSION that names the
# copyright holder and the licence (COPYRIGHT: LICENSE's copyright line,
# AUTHORS its holder), by the UTF-16 strings the resource compiler puts
# there; the files of SIMULATED (some of FILES) are the simulator's and say
# so in their product name, the others name the plain product.
#   cmake -DSTRINGS=<strings> "-DFILES=<a.dll;b.exe>" "-DSIMULATED=<b.exe>" -DVERSION=<x.y.z>
#         "-DCOPYRIGHT=<line>" "-DAUTHORS=<holder>" -P check_version_resource.cmake
cmake_minimum_required(VERSION 3.25)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${STRINGS} -el ${file} OUTPUT_VARIABLE texts RESULT_VARIABLE status)
  string(REPLACE "\n" ";" texts "${texts}")
  get_filename_component(name ${file} NAME)
  set(product hidups)
  if(file IN_LIST SIMULATED)
    set(product "hidups (simulated)")
  endif()
  foreach(wanted FileVersion ProductVersion OriginalFilename CompanyName LegalCopyright ProductName ${VERSION} ${name}
                 "${AUTHORS}" "${COPYRIGHT}. MIT licence: see LICENSE" "${product}")
    list(FIND texts "${wanted}" found)
    if(NOT status EQUAL 0 OR found EQUAL -1)
      message(SEND_ERROR "FAIL ${file}: no version resource string '${wanted}'")
    endif()
  endforeach()
endforeach()
