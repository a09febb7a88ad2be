# Runs at install time, when the prefix is known: writes the desktop entry
# with the installed executable's path. Expects TESSALY_DESKTOP_ENTRY (the
# generated entry), TESSALY_BINDIR and TESSALY_DATADIR (relative to the prefix).

set(executable "${CMAKE_INSTALL_PREFIX}/${TESSALY_BINDIR}/tessaly")
# The desktop entry's Exec rules: "%" is written "%%"; a path with a reserved
# character goes in double quotes, inside which ", `, $ and \ take a
# backslash; and the value, being a string, has every backslash doubled.
string(REPLACE "%" "%%" executable "${executable}")
if(executable MATCHES "[ \t\"'\\\\<>~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" executable "${executable}")
  set(executable "\"${executable}\"")
  string(REPLACE "\\" "\\\\" executable "${executable}")
endif()
set(TESSALY_INSTALLED_EXECUTABLE "${executable}")

get_filename_component(name "${TESSALY_DESKTOP_ENTRY}" NAME)
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TESSALY_DATADIR}/applications/${name}")
message(STATUS "Installing: ${target}")
configure_file("${TESSALY_DESKTOP_ENTRY}" "${target}" @ONLY)
