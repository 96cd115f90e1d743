# Writes a C++ source that carries one file as a byte array:
#   const unsigned char NAME[]; const std::size_t NAME_size;
# Run as: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include <cstddef>

extern const unsigned char ${NAME}[] = {
${bytes}
};
extern const std::size_t ${NAME}_size = sizeof ${NAME};
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
