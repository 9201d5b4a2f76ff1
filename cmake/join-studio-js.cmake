# Joins the studio script's source files into the one studio.js the page loads: every file,
# in the order given, inside one closure (their functions and constants share it, as if they
# were one file). Run at build time by src/assets/CMakeLists.txt:
#   cmake -DPARTS=a.js|b.js|... -DOUT=studio.js -P join-studio-js.cmake
string(REPLACE "|" ";" parts "${PARTS}")
set(text "// Scrivlet Studio, the editor page. Joined at build time from assets/studio/js/; edit those.\n(function () {\n\"use strict\";\n")
foreach(p IN LISTS parts)
  file(READ "${p}" part)
  string(APPEND text "\n${part}")
endforeach()
string(APPEND text "})();\n")
file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
