# SPDX-License-Identifier: GPL-3.0-or-later
# How a value is written into a desktop entry, so that launchers read back exactly the value meant.

# A value of string type in a desktop entry: backslash and control characters are escaped.
function(quelvo_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# One argument of the Exec key: quoted, so blanks and the characters a launcher reserves stay in it,
# with the four characters that stay special inside quotes escaped, a literal percent sign doubled (it
# would start a field code), and the whole then escaped as a string value.
function(quelvo_desktop_exec_argument out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "`" "\\`" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  quelvo_desktop_string(value "\"${value}\"")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
