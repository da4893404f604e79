# Run by `cmake --install`: writes the desktop entry with the installed program's full path, so the
# desktop's menu starts this copy wherever the prefix is. Expects QUARN_DESKTOP_TEMPLATE and
# QUARN_PROGRAM_RELATIVE and QUARN_APPLICATIONS_RELATIVE (paths below the prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${QUARN_PROGRAM_RELATIVE}")
# The Exec key's quoting: the argument in double quotes with " ` $ \ escaped by a backslash and
# % doubled; then the key file's own escape doubles every backslash once more.
set(quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(QUARN_EXEC "\"${quoted}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QUARN_APPLICATIONS_RELATIVE}/quarn.tavorin.2.0.desktop")
configure_file("${QUARN_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")
