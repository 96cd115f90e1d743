// The random part of temporary files' names.
#pragma once

#include <string>

// Sixteen hexadecimal digits, new at each call: two runs, two programs or two workers writing
// temporary files beside each other never pick the same name.
std::string randomTag();
