# Run by `cmake --install`: writes the app's desktop entry for the install's
# prefix and installs it (DESTDIR honoured, listed in install_manifest.txt).
#
# halvorine_entry_template  the entry with "@program@" in place of the program
# halvorine_entry           where to write the finished entry before installing it
# halvorine_program         the installed program's full path
# halvorine_entry_folder    the folder the entry goes to

# Exec's quoting: the path in double quotes, with `"`, "`", "$" and "\" escaped
# by a backslash and "%" doubled; then, as in every string value, each "\" is
# written "\\".
set(exec "${halvorine_program}")
foreach(special "\\" "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "\"${exec}\"")

file(READ "${halvorine_entry_template}" entry)
string(REPLACE "@program@" "${exec}" entry "${entry}")
file(WRITE "${halvorine_entry}" "${entry}")
file(INSTALL DESTINATION "${halvorine_entry_folder}" TYPE FILE FILES "${halvorine_entry}")
