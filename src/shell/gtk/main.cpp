// The entry: one App for the whole process; the window when started without arguments (or
// with --automation only), else the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/leftovers.h"
#include "page/manifest_json.h"
#include "shell/cli/arguments.h"
#include "shell/cli/command_line.h"
#include "shell/gtk/shell.h"

int main(int argc, char** argv) {
  // Workers may still run when the window closes (a backup, an open picker);
  // the App therefore outlives everything and the process ends without
  // running destructors under them.
  App* app = new App();
  app->setManifestEncoder(encodeManifestComment, decodeManifestComment);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Decided before GTK starts: the command line needs no display.
  if (!wantsWindow(args)) {
    const int status = runCommandLine(*app, "vostrelan", args);
    leftovers::removeAllForExit();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // The window keeps the user's choices across starts; the command line takes its own.
  app->useSettings(settingsFilePath());
  const std::string error = runShell(*app, argc, argv);
  if (!error.empty()) std::fprintf(stderr, "Error: %s\n", error.c_str());
  // What workers still hold (a snapshot of a browser's store, an archive that did not stop in
  // time) goes with the process.
  leftovers::removeAllForExit();
  std::fflush(nullptr);
  std::_Exit(0);
}
