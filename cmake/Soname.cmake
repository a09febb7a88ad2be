# tessaly_soname(<out-var> <library file>)
# The name a library is loaded by at run time (its DT_SONAME), for opening it
# with dlopen the way the dynamic linker would have.
function(tessaly_soname out library)
  find_program(TESSALY_READELF NAMES ${CMAKE_READELF} readelf REQUIRED)
  execute_process(COMMAND "${TESSALY_READELF}" -d "${library}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "cannot read the soname of ${library}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
