// UTF-8 text to the UTF-16 of Windows' wide API and back, for the Windows sources of this floor.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace plat
