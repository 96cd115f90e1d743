# The page (frontend/) is built with npm and Vite and carried inside the
# program as a generated C++ source: the static library vostrelan_page_files
# implements src/page/page_files.h.

find_program(NPM_EXECUTABLE npm)
if(NOT NPM_EXECUTABLE)
  message(FATAL_ERROR "npm (Node.js 20.19 or newer) is needed to build the page in frontend/")
endif()

set(PAGE_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/frontend")
set(PAGE_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}/page")
set(PAGE_DIST_DIR "${PAGE_BINARY_DIR}/dist")
set(PAGE_CPP "${PAGE_BINARY_DIR}/page_files.cpp")

# npm ci writes this hidden lock file last, so it marks a finished install
# that matches package-lock.json; several build trees then share one install.
set(PAGE_INSTALLED "${PAGE_SOURCE_DIR}/node_modules/.package-lock.json")
add_custom_command(
  OUTPUT "${PAGE_INSTALLED}"
  COMMAND "${NPM_EXECUTABLE}" ci --no-audit --no-fund
  DEPENDS "${PAGE_SOURCE_DIR}/package.json" "${PAGE_SOURCE_DIR}/package-lock.json"
  WORKING_DIRECTORY "${PAGE_SOURCE_DIR}"
  COMMENT "Installing the page's npm packages"
  VERBATIM)

file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS "${PAGE_SOURCE_DIR}/src/*")
list(APPEND PAGE_SOURCES
  "${PAGE_SOURCE_DIR}/index.html"
  "${PAGE_SOURCE_DIR}/vite.config.js"
  "${PAGE_SOURCE_DIR}/package.json"
  "${PAGE_SOURCE_DIR}/package-lock.json")

# Vite writes into this build tree, not into frontend/dist, so that several
# build trees never race on one output folder; for the same reason Vite's
# one-build-per-project lock is not needed here.
add_custom_command(
  OUTPUT "${PAGE_CPP}"
  COMMAND "${NPM_EXECUTABLE}" run build -- --logLevel warn --bypass-lock
          --outDir "${PAGE_DIST_DIR}" --emptyOutDir
  COMMAND "${CMAKE_COMMAND}" -DDIST_DIR=${PAGE_DIST_DIR} -DOUTPUT=${PAGE_CPP}
          -P "${CMAKE_CURRENT_LIST_DIR}/page_files_gen.cmake"
  DEPENDS ${PAGE_SOURCES} "${PAGE_INSTALLED}" "${CMAKE_CURRENT_LIST_DIR}/page_files_gen.cmake"
  WORKING_DIRECTORY "${PAGE_SOURCE_DIR}"
  COMMENT "Building the page and embedding frontend/dist"
  VERBATIM)

add_library(vostrelan_page_files STATIC "${PAGE_CPP}")
target_include_directories(vostrelan_page_files PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")
target_compile_features(vostrelan_page_files PUBLIC cxx_std_20)

if(VOSTRELAN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # Unit tests (vitest) and the browser tests (node --test, Debian's chromium).
  add_test(NAME page_tests COMMAND "${NPM_EXECUTABLE}" test
           WORKING_DIRECTORY "${PAGE_SOURCE_DIR}")
  set_tests_properties(page_tests PROPERTIES TIMEOUT 900)
endif()
