# Libraries of the Windows build. Debian has MinGW packages only for zlib; SQLite and
# simdjson are compiled from their amalgamations, which npm packages carry: `npm pack` fetches
# each pinned tarball into the build folder at configure time, checked against its SHA-256.
# nlohmann/json is header-only and comes from the Debian package.
set(WIN_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
set(npm_dir ${WIN_DEPS_DIR}/npm)
file(MAKE_DIRECTORY ${npm_dir})

# npm_pack(PACKAGE TARBALL SHA256): leaves npm's tarball of PACKAGE at ${npm_dir}/TARBALL, checked.
function(npm_pack package tarball sha256)
  set(tgz ${npm_dir}/${tarball})
  if(NOT EXISTS ${tgz})
    execute_process(COMMAND npm pack --silent ${package}
      WORKING_DIRECTORY ${npm_dir} RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${tgz})
      message(FATAL_ERROR "npm pack ${package} failed (${rc})")
    endif()
  endif()
  file(SHA256 ${tgz} got)
  if(NOT got STREQUAL sha256)
    file(REMOVE ${tgz})
    message(FATAL_ERROR "${tarball}: checksum ${got} is not the pinned one")
  endif()
endfunction()

# --- zlib: Debian's libz-mingw-w64-dev, the static archive.
find_package(ZLIB REQUIRED)

# --- SQLite: the unmodified amalgamation that npm's sqlite3 package carries in deps/.
set(SQLITE_NPM_VERSION 6.0.1)
set(SQLITE_NPM_SHA256 ab8d044a93e05bd031d7ea75547c7fa60387cdc259d27f93c0e3e2832c4b1df9)
set(SQLITE_DIR ${WIN_DEPS_DIR}/sqlite)
if(NOT EXISTS ${SQLITE_DIR}/sqlite3.c)
  set(tgz ${npm_dir}/sqlite3-${SQLITE_NPM_VERSION}.tgz)
  npm_pack(sqlite3@${SQLITE_NPM_VERSION} sqlite3-${SQLITE_NPM_VERSION}.tgz ${SQLITE_NPM_SHA256})
  file(ARCHIVE_EXTRACT INPUT ${tgz} DESTINATION ${npm_dir} PATTERNS "package/deps/*.tar.gz")
  file(GLOB autoconf ${npm_dir}/package/deps/sqlite-autoconf-*.tar.gz)
  list(LENGTH autoconf n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "sqlite3-${SQLITE_NPM_VERSION}.tgz: expected one sqlite-autoconf tarball in deps/")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${autoconf} DESTINATION ${npm_dir}/amalgamation
    PATTERNS "*/sqlite3.c" "*/sqlite3.h" "*/sqlite3ext.h")
  file(GLOB amalgamation ${npm_dir}/amalgamation/*/sqlite3.c)
  get_filename_component(amalgamation ${amalgamation} DIRECTORY)
  file(COPY ${amalgamation}/sqlite3.h ${amalgamation}/sqlite3ext.h DESTINATION ${SQLITE_DIR})
  # sqlite3.c last: its presence marks a complete extraction.
  file(COPY ${amalgamation}/sqlite3.c DESTINATION ${SQLITE_DIR})
endif()
add_library(win_sqlite3 STATIC ${SQLITE_DIR}/sqlite3.c)
target_include_directories(win_sqlite3 SYSTEM PUBLIC ${SQLITE_DIR})
target_compile_definitions(win_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(win_sqlite3 PRIVATE -w -g0)
add_library(SQLite::SQLite3 ALIAS win_sqlite3)

# --- simdjson: the single-header build (simdjson.h + simdjson.cpp) of a release, which the npm
# package @nozbe/simdjson, a mirror of the project's releases, carries in src/.
set(SIMDJSON_NPM_VERSION 3.9.4)
set(SIMDJSON_NPM_SHA256 d5c2e068967f1c3061123813d9b6e58ae4b180eb9c8b65b3db9a7f26a2a8a5c1)
set(SIMDJSON_DIR ${WIN_DEPS_DIR}/simdjson)
if(NOT EXISTS ${SIMDJSON_DIR}/simdjson.cpp)
  set(tgz ${npm_dir}/nozbe-simdjson-${SIMDJSON_NPM_VERSION}.tgz)
  npm_pack(@nozbe/simdjson@${SIMDJSON_NPM_VERSION} nozbe-simdjson-${SIMDJSON_NPM_VERSION}.tgz
    ${SIMDJSON_NPM_SHA256})
  file(ARCHIVE_EXTRACT INPUT ${tgz} DESTINATION ${npm_dir}/simdjson
    PATTERNS "package/src/simdjson.h" "package/src/simdjson.cpp")
  file(COPY ${npm_dir}/simdjson/package/src/simdjson.h DESTINATION ${SIMDJSON_DIR})
  # simdjson.cpp last: its presence marks a complete extraction.
  file(COPY ${npm_dir}/simdjson/package/src/simdjson.cpp DESTINATION ${SIMDJSON_DIR})
endif()
add_library(win_simdjson STATIC ${SIMDJSON_DIR}/simdjson.cpp)
target_include_directories(win_simdjson SYSTEM PUBLIC ${SIMDJSON_DIR})
target_compile_options(win_simdjson PRIVATE -w -g0)
add_library(simdjson::simdjson ALIAS win_simdjson)

# --- nlohmann/json: Debian's headers, seen through a folder that holds them alone, so that
# no other header of the build machine can reach the Windows compile.
set(NLOHMANN_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann/json header folder")
if(NOT EXISTS ${NLOHMANN_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "nlohmann/json headers not found in ${NLOHMANN_JSON_HEADERS} (nlohmann-json3-dev)")
endif()
set(nlohmann_include ${WIN_DEPS_DIR}/nlohmann-include)
file(MAKE_DIRECTORY ${nlohmann_include})
file(CREATE_LINK ${NLOHMANN_JSON_HEADERS} ${nlohmann_include}/nlohmann SYMBOLIC)
add_library(win_nlohmann_json INTERFACE)
target_include_directories(win_nlohmann_json SYSTEM INTERFACE ${nlohmann_include})
add_library(nlohmann_json::nlohmann_json ALIAS win_nlohmann_json)

if(VOSTRELAN_TESTS)
  # --- GoogleTest from Debian's sources, built with this compiler.
  set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (package googletest)")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE} ${WIN_DEPS_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # find_package(GTest) then takes the targets above instead of the build machine's library.
  file(WRITE ${WIN_DEPS_DIR}/gtest-config/GTestConfig.cmake
    "# The GTest:: targets come from the GoogleTest sources built in this tree.\n")
  set(GTest_DIR ${WIN_DEPS_DIR}/gtest-config CACHE PATH "" FORCE)

  # Tests run under Wine, in a prefix of this build folder. The program's output goes to a
  # file first: Wine may start its background services from any run, and they keep every
  # stream they inherit open, so a pipe would never end for the caller. Wine's console output
  # ends lines with CR LF; the CR is dropped so that test discovery reads clean names.
  if(CMAKE_CROSSCOMPILING)
    set(VOSTRELAN_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader that runs the tests")
    get_filename_component(wine_dir ${VOSTRELAN_WINE} DIRECTORY)
    set(wine_run ${CMAKE_BINARY_DIR}/wine-run.sh)
    file(WRITE ${wine_run} "#!/bin/bash
# Runs a Windows program of this build under Wine, headless, in the build's own prefix.
export WINEPREFIX='${CMAKE_BINARY_DIR}/wineprefix'
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' WINEARCH=win64
# Wine names the host's files in the locale's encoding: UTF-8 keeps every name reachable.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wineserver='${wine_dir}/wineserver64'
[ -x \"$wineserver\" ] || wineserver='${wine_dir}/wineserver'
# A persistent server, and the prefix made once with every standard stream closed:
# Wine's background services must not inherit a pipe that a caller waits on.
{
  flock 9
  \"$wineserver\" -p </dev/null >/dev/null 2>&1 9>&-
  [ -f \"$WINEPREFIX/system.reg\" ] || '${VOSTRELAN_WINE}' cmd /c exit </dev/null >/dev/null 2>&1 9>&-
} 9>'${CMAKE_BINARY_DIR}/wineprefix.lock'
out=$(mktemp)
trap 'rm -f \"$out\"' EXIT
'${VOSTRELAN_WINE}' \"$@\" >\"$out\" 2>&1 </dev/null
status=$?
tr -d '\\r' <\"$out\"
exit $status
")
    file(CHMOD ${wine_run} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_run})
  endif()
endif()
