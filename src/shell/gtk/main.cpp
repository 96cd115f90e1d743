// The entry: one App for the whole process, the window until it is closed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app.h"
#include "shell/gtk/shell.h"

int main(int argc, char** argv) {
  // Workers may still run when the window closes (a backup, an open picker);
  // the App therefore outlives everything and the process ends without
  // running destructors under them.
  App* app = new App();
  const std::string error = runShell(*app, argc, argv);
  if (!error.empty()) std::fprintf(stderr, "Error: %s\n", error.c_str());
  std::fflush(nullptr);
  std::_Exit(0);
}
