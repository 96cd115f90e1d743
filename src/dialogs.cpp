// The three pickers, shown by the window shell through the App's context.
#include "app.h"

namespace {

std::string pick(const std::shared_ptr<ShellContext>& ctx, DialogRequest request) {
  return ctx ? ctx->openDialog(request) : "";
}

}  // namespace

std::string App::PickFile() { return pick(context(), {"选择要备份的文件", false, false}); }

std::string App::PickFolder() { return pick(context(), {"选择要备份的文件夹", true, false}); }

std::string App::PickDestFolder() { return pick(context(), {"选择备份保存位置", true, true}); }
