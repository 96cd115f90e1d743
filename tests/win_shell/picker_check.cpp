// Test helper for the Windows program under Wine: the pickers' dialog code of the real shell,
// asked by a worker as the App asks it, with a window of its own as the owner.
//   picker_check file|folder|dest    prints "chosen: PATH" (empty when cancelled)
#include <cstdio>
#include <string>
#include <thread>

#include "core/pickers.h"
#include "shell/win/win_parts.h"

namespace {

std::string chosen;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDialogMessage) {
    showDialog(window, lParam);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring kind = argc > 1 ? argv[1] : L"file";
  DialogRequest request{"选择要备份的文件", false, false, "", ""};
  if (kind == L"folder") request = {"选择要备份的文件夹", true, false};
  if (kind == L"dest") request = {"选择备份保存位置", true, true};

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSW type{};
  type.lpfnWndProc = windowProc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"PickerCheck";
  RegisterClassW(&type);
  HWND window = CreateWindowW(L"PickerCheck", L"picker check", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                              400, 300, nullptr, nullptr, type.hInstance, nullptr);
  auto context = makeDialogContext(window);
  std::thread([&] {
    chosen = context->openDialog(request);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }).detach();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::printf("chosen: %s\n", chosen.c_str());
  return 0;
}
