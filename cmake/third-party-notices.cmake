# Writes the third-party notices that ship with the Windows program: one section per library
# that the program carries, each with its licence text.
# Run as: cmake -DOUTPUT=... -DWEBVIEW2_LICENSE=... -DVUE_LICENSE=... -P third-party-notices.cmake
set(sections
  "Microsoft WebView2 SDK (WebView2Loader.dll)|${WEBVIEW2_LICENSE}"
  "zlib|/usr/share/doc/libz-mingw-w64-dev/copyright"
  "simdjson|/usr/share/doc/libsimdjson-dev/copyright"
  "nlohmann/json|/usr/share/doc/nlohmann-json3-dev/copyright"
  "Vue|${VUE_LICENSE}")
set(text "Vostrelan carries the following third-party software.\n\n")
string(APPEND text "==== SQLite\n\nSQLite is in the public domain: its authors disclaim copyright to its source code.\n\n")
foreach(section IN LISTS sections)
  string(REPLACE "|" ";" parts "${section}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the licence of ${name} is missing: ${file}")
  endif()
  file(READ "${file}" licence)
  string(APPEND text "==== ${name}\n\n${licence}\n")
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
