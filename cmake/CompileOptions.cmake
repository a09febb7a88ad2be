# Warnings every target of ours compiles with.
function(tessaly_compile_options target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  # In a combined unit every source but the first counts as a header for GCC,
  # which then takes a class of one source holding a type from that source's
  # anonymous namespace for a type shared between files.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(TESSALY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

set(TESSALY_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(TESSALY_THREAD_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
# Fuzz targets link libFuzzer themselves; the code under test only carries the
# coverage instrumentation, next to the memory checks above.
set(TESSALY_FUZZ_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)

# Debian's hardening, as `dpkg-buildflags` gives it with hardening=+all: a
# program that runs network pages with native powers carries the same
# protections as the distribution's own. Release builds (and every build that
# scripts/release and scripts/package make) have it; development builds keep
# their flags, so that a debugger and the sanitizers see plain code.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(tessaly_hardening_default ON)
else()
  set(tessaly_hardening_default OFF)
endif()
option(TESSALY_HARDENING
  "Build with Debian's hardening flags: stack protector, _FORTIFY_SOURCE, full RELRO with -z now, PIE"
  ${tessaly_hardening_default})
if(TESSALY_HARDENING)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # Position-independent code everywhere, and -pie for the program.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
