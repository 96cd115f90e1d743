// UTF-8 text to the UTF-16 of Windows' wide API and back, for the Windows sources of this floor.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
// The path for a system call: the extended-length form where the classic limit needs it.
std::wstring sysPath(const std::string& path);

}  // namespace plat
