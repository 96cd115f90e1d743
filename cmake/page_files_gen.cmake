# Turns every file of the built page into a C++ source that implements
# page/page_files.h; the types they are served with come from their names' endings.
# Run as: cmake -DDIST_DIR=... -DOUTPUT=... -P page_files_gen.cmake
if(NOT DIST_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "DIST_DIR and OUTPUT are required")
endif()
if(NOT EXISTS "${DIST_DIR}/index.html")
  message(FATAL_ERROR "${DIST_DIR}/index.html is missing: the page build failed")
endif()


file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
list(SORT files)

# Character arrays rather than one string literal: compilers cap the length
# of a literal, not of an array.
set(arrays "")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ "${DIST_DIR}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  if(hexlen EQUAL 0)
    string(APPEND entries "  {\"frontend/dist/${rel}\", {}, {}},\n")
  else()
    # 16 bytes to a line keeps the generated file readable in compiler messages.
    string(REGEX REPLACE "(................................)" "\\1\n" body "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${body}")
    string(APPEND arrays "constexpr char file${index}[] = {\n${body}\n};\n\n")
    string(APPEND entries
      "  {\"frontend/dist/${rel}\", {}, {file${index}, sizeof file${index}}},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from the built page; do not edit.
#include \"page/page_files.h\"

#include <iterator>

namespace {

${arrays}constexpr PageFile files[] = {
${entries}};

}  // namespace

const PageFile* pageFiles() { return files; }

std::size_t pageFileCount() { return std::size(files); }
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
