// The console program vostrelan-cli.exe: the command line on Windows, where the window program
// has no console of its own. Arguments arrive as UTF-16 and go on as UTF-8.
#include <windows.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "page/manifest_json.h"
#include "shell/cli/command_line.h"

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  App app;
  app.setManifestEncoder(encodeManifestComment, decodeManifestComment);
  return runCommandLine(app, "vostrelan-cli", args);
}
