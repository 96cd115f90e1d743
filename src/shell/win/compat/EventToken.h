// WebView2.h names this header with capitals; MinGW-w64 ships it as eventtoken.h.
#pragma once

#include <eventtoken.h>
