# Compiles files into the program as byte arrays, so that scripts and pages can
# live as real files under resources/ and be read, linted and tested as such.
#
# tessaly_embed(<target> NAMESPACE <ns> FILES <symbol>=<path> ...)
# generates one header declaring `std::string_view <symbol>()` per file and a
# source defining them, and adds both to <target>.
function(tessaly_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
  set(out_dir "${CMAKE_BINARY_DIR}/generated/embedded")
  set(header "${out_dir}/${ARG_HEADER}")
  set(source "${out_dir}/${target}_embedded.cpp")
  set(decls "")
  set(inputs "")
  foreach(entry IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 symbol)
    list(GET parts 1 path)
    list(APPEND inputs "${path}")
    string(APPEND decls "std::string_view ${symbol}();\n")
  endforeach()
  file(WRITE "${header}.in"
    "#pragma once\n\n#include <string_view>\n\nnamespace ${ARG_NAMESPACE} {\n\n${decls}\n}\n")
  configure_file("${header}.in" "${header}" COPYONLY)
  add_custom_command(
    OUTPUT "${source}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} -DNAMESPACE=${ARG_NAMESPACE}
            "-DFILES=${ARG_FILES}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    COMMENT "Embedding resources for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
