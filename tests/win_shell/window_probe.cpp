// Test helper for the Windows program under Wine: finds a top-level window by its title, prints
// what a user would see of it, and answers or closes it.
//   window_probe box TITLE ok|cancel [SECONDS]   the texts of a message box, then one button
//   window_probe window TITLE [SECONDS]          class, size, place, icon and smallest size, then close
//   window_probe absent TITLE SECONDS            fails if such a window shows within SECONDS
//   window_probe icon PROGRAM                    the sizes at which the program's icon 1 loads
//   window_probe type TITLE TEXT [SECONDS]       types TEXT into a dialog's name box, then OK
// Prints UTF-8 lines "name: value"; exits 1 when the window does not come.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void print(const char* name, const std::wstring& value) {
  std::printf("%s: %s\n", name, utf8(value).c_str());
  std::fflush(stdout);
}

std::wstring textOf(HWND window) {
  wchar_t buffer[2048];
  int n = GetWindowTextW(window, buffer, 2048);
  return std::wstring(buffer, n > 0 ? n : 0);
}

std::wstring classOf(HWND window) {
  wchar_t buffer[256];
  int n = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, n > 0 ? n : 0);
}

struct Search {
  const std::wstring* title;
  HWND found;
};

BOOL CALLBACK match(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(window) && textOf(window) == *search->title) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND waitFor(const std::wstring& title, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.1) {
    Search search{&title, nullptr};
    EnumWindows(match, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(100);
  }
  return nullptr;
}

BOOL CALLBACK listChild(HWND child, LPARAM) {
  const std::wstring type = classOf(child);
  if (_wcsicmp(type.c_str(), L"Static") == 0 && !textOf(child).empty()) print("text", textOf(child));
  if (_wcsicmp(type.c_str(), L"Button") == 0) print("button", textOf(child));
  return TRUE;
}

int box(HWND window, const std::wstring& answer) {
  print("class", classOf(window));
  EnumChildWindows(window, listChild, 0);
  const int button = answer == L"ok" ? IDOK : IDCANCEL;
  HWND control = GetDlgItem(window, button);
  if (!control) {
    print("error", L"no such button");
    return 1;
  }
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  return 0;
}

int inspect(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  print("class", classOf(window));
  print("size", std::to_wstring(rect.right - rect.left) + L"x" + std::to_wstring(rect.bottom - rect.top));
  // How far the window's centre lies from the work area's centre, in pixels.
  print("off-centre", std::to_wstring((rect.left + rect.right) / 2 - (work.left + work.right) / 2) + L"," +
                          std::to_wstring((rect.top + rect.bottom) / 2 - (work.top + work.bottom) / 2));
  print("maximized", IsZoomed(window) ? L"yes" : L"no");
  // The smallest size a user can drag it to.
  SetWindowPos(window, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Sleep(200);
  GetWindowRect(window, &rect);
  print("smallest", std::to_wstring(rect.right - rect.left) + L"x" + std::to_wstring(rect.bottom - rect.top));
  PostMessageW(window, WM_CLOSE, 0, 0);
  return 0;
}

BOOL CALLBACK firstEdit(HWND child, LPARAM data) {
  if (_wcsicmp(classOf(child).c_str(), L"Edit") == 0 && IsWindowVisible(child)) {
    *reinterpret_cast<HWND*>(data) = child;
    return FALSE;
  }
  return TRUE;
}

// A file dialog: the path into its name box, as a user types it, and its OK button.
int type(HWND dialog, const std::wstring& text) {
  HWND edit = nullptr;
  EnumChildWindows(dialog, firstEdit, reinterpret_cast<LPARAM>(&edit));
  if (!edit) {
    print("error", L"no name box");
    return 1;
  }
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  print("typed", text);
  return 0;
}

// Loads icon 1 of `program` as Windows would at each size and prints the bitmaps it got.
int icon(const std::wstring& program) {
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    print("error", L"cannot load " + program);
    return 1;
  }
  int failures = 0;
  for (int size : {256, 128, 64, 32, 24, 16}) {
    HICON handle = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ICONINFO info{};
    BITMAP bitmap{};
    if (!handle || !GetIconInfo(handle, &info) || !GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
      print("icon", std::to_wstring(size) + L": none");
      ++failures;
      continue;
    }
    print("icon", std::to_wstring(size) + L": " + std::to_wstring(bitmap.bmWidth) + L"x" +
                      std::to_wstring(bitmap.bmHeight) + L"x" + std::to_wstring(bitmap.bmBitsPixel));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(handle);
  }
  return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_probe box|window|absent|icon TITLE [ok|cancel] [SECONDS]\n");
    return 2;
  }
  const std::wstring command = argv[1], title = argv[2];
  if (command == L"box") {
    if (argc < 4) return 2;
    HWND window = waitFor(title, argc > 4 ? _wtof(argv[4]) : 60);
    if (!window) {
      print("error", L"no window titled " + title);
      return 1;
    }
    return box(window, argv[3]);
  }
  if (command == L"window") {
    HWND window = waitFor(title, argc > 3 ? _wtof(argv[3]) : 60);
    if (!window) {
      print("error", L"no window titled " + title);
      return 1;
    }
    return inspect(window);
  }
  if (command == L"icon") return icon(title);
  if (command == L"type") {
    if (argc < 4) return 2;
    HWND window = waitFor(title, argc > 4 ? _wtof(argv[4]) : 60);
    if (!window) {
      print("error", L"no window titled " + title);
      return 1;
    }
    return type(window, argv[3]);
  }
  if (command == L"absent") {
    HWND window = waitFor(title, argc > 3 ? _wtof(argv[3]) : 5);
    if (window) print("error", L"a window titled " + title + L" showed");
    return window ? 1 : 0;
  }
  return 2;
}
