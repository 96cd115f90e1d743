# Writes the third-party notices that ship with the Windows programs: one section per library
# that the programs carry or link statically, each with its licence text. Licence texts that a
# copyright file names by their place on a Debian system follow at the end in full, and the
# file names them by that section instead, since the user's machine has no such place.
# Run as: cmake -DOUTPUT=... -DWEBVIEW2_LICENSE=... -DVUE_LICENSE=... -P third-party-notices.cmake
set(licences_dir /usr/share/common-licenses)
set(sections
  "Microsoft WebView2 SDK (WebView2Loader.dll)|${WEBVIEW2_LICENSE}"
  "zlib|/usr/share/doc/libz-mingw-w64-dev/copyright"
  "simdjson|/usr/share/doc/libsimdjson-dev/copyright"
  "nlohmann/json|/usr/share/doc/nlohmann-json3-dev/copyright"
  "Vue|${VUE_LICENSE}"
  "MinGW-w64 runtime and winpthreads (linked into both programs)|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
  "GCC runtime libraries: libgcc and libstdc++ (linked into both programs)|/usr/share/doc/gcc-mingw-w64-base/copyright")
set(text "Vostrelan carries the following third-party software.\n\n")
string(APPEND text "==== SQLite\n\nSQLite is in the public domain: its authors disclaim copyright to its source code.\n\n")
set(named "")
foreach(section IN LISTS sections)
  string(REPLACE "|" ";" parts "${section}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the licence of ${name} is missing: ${file}")
  endif()
  file(READ "${file}" licence)
  string(REGEX MATCHALL "${licences_dir}/[A-Za-z0-9.+-]+[A-Za-z0-9+]" places "${licence}")
  # LGPL-2.1 before LGPL-2, whose place is the start of the other's.
  list(REMOVE_DUPLICATES places)
  list(SORT places ORDER DESCENDING)
  foreach(place IN LISTS places)
    get_filename_component(licence_name ${place} NAME)
    string(REPLACE "${place}" "section ---- ${licence_name} at the end of this file" licence "${licence}")
    list(APPEND named ${licence_name})
  endforeach()
  string(APPEND text "==== ${name}\n\n${licence}\n")
endforeach()
list(REMOVE_DUPLICATES named)
list(SORT named)
if(named)
  string(APPEND text "==== Licence texts\n\nThe licences that the notices above name, in full.\n\n")
  foreach(licence_name IN LISTS named)
    if(NOT EXISTS "${licences_dir}/${licence_name}")
      message(FATAL_ERROR "the licence text ${licence_name} is missing: ${licences_dir}/${licence_name}")
    endif()
    file(READ "${licences_dir}/${licence_name}" licence)
    string(APPEND text "---- ${licence_name}\n\n${licence}\n")
  endforeach()
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
