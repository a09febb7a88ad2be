# Checks that the include paths of the core's libraries keep to their layers:
# each library finds a header of its own folder and fails to find one of a
# library above it. Run by ctest (tests/CMakeLists.txt) with -DCOMPILER=<c++>
# and -DCASES=<file>, a file of lines
#   <library>|<include folders, joined by ",">|<own header>|<forbidden header>
# It runs the preprocessor only, so it takes a moment.

file(STRINGS "${CASES}" cases)
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 library)
  list(GET fields 1 include_dirs)
  list(GET fields 2 own_header)
  list(GET fields 3 forbidden_header)
  string(REPLACE "," ";" include_dirs "${include_dirs}")
  set(flags "")
  foreach(dir IN LISTS include_dirs)
    list(APPEND flags "-I${dir}")
  endforeach()
  foreach(header IN ITEMS "${own_header}" "${forbidden_header}")
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/layer_probe.cpp" "#include \"${header}\"\n")
    execute_process(
      COMMAND "${COMPILER}" -std=c++20 -E ${flags} "${CMAKE_CURRENT_BINARY_DIR}/layer_probe.cpp"
      OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE status)
    if(header STREQUAL own_header AND NOT status EQUAL 0)
      string(APPEND failures "${library} cannot include its own ${header}:\n${error}\n")
    elseif(header STREQUAL forbidden_header AND status EQUAL 0)
      string(APPEND failures "${library} can include ${header}, which belongs to a higher layer\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases count)
message(STATUS "${count} libraries keep to their layers")
