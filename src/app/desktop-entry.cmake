# Run at install time: writes the desktop entry JGB_ENTRY that starts JGB_PROGRAM.
# The path is quoted as the Desktop Entry Specification's Exec key asks: inside the quotes \ " ` $ take a
# backslash, then the value's own escaping doubles every backslash, and % is doubled (not a field code).
set(exec "${JGB_PROGRAM}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
message(STATUS "Installing: ${JGB_ENTRY}")
file(WRITE "${JGB_ENTRY}" "[Desktop Entry]
Type=Application
Version=1.4
Name=岚舟记工表
Exec=\"${exec}\"
Icon=jigongbiao
Terminal=false
Categories=Office;
StartupWMClass=jigongbiao
")
