# Script mode: writes OUTPUT, a C++ source with one function per FILES entry
# (<symbol>=<path>) that returns the file's bytes.
set(body "#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 symbol)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body
    "\nstd::string_view ${symbol}()\n{\n    static constexpr char data[] = {${bytes} 0};\n"
    "    return {data, ${size}};\n}\n")
endforeach()
string(APPEND body "\n}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
