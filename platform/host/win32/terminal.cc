#include "platform/screen/terminal.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/screen/plain_sink.h"
#include "platform/host/win32/console_errors.h"
#include "platform/host/win32/console_sinks.h"
#include "platform/host/win32/stop_event.h"
#include "platform/host/win32/win_text.h"

namespace vostrel {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Writes all of `bytes`, going on after partial writes; a pipe that takes
// nothing for now (one set not to wait) is tried again a moment later.
void WriteAllTo(HANDLE handle, std::string_view bytes, const char* operation) {
  constexpr std::size_t kLargest = 1u << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD count = static_cast<DWORD>(bytes.size() < kLargest ? bytes.size() : kLargest);
    if (!WriteFile(handle, bytes.data(), count, &written, nullptr)) FailConsole(GetLastError(), operation);
    if (written == 0) Sleep(1);
    bytes.remove_prefix(written);
  }
}

// Keys that make no key on their own: a shift, Ctrl, Alt, the Windows keys
// and the locks.
bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return true;
    default: return false;
  }
}

}  // namespace

std::unique_ptr<ConsoleSink> MakeHandleSink(void* handle) {
  return MakePlainSink([handle](std::string_view bytes, const char* operation) {
    WriteAllTo(static_cast<HANDLE>(handle), bytes, operation);
  });
}

std::unique_ptr<ConsoleSink> OpenStandardOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (ConsoleCanShowScreen(out)) return MakeConsoleScreenSink(out);
  return MakeHandleSink(out);
}

void WriteMessageLine(std::string_view line) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring wide;
  if (IsConsole(error) && Widen(line, &wide)) {
    std::fflush(stderr);  // what went before, in its order
    wide += L"\r\n";
    DWORD written = 0;
    if (WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

bool StandardStreamsInteractive() {
  return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void DiscardKeysAndWaitForKey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (!FlushConsoleInputBuffer(in)) {
    FailConsole(GetLastError(), "cannot drop the keys typed at the console on standard input");
  }
  // The stop that led here (Ctrl-C) has set the event already; only one that
  // comes during the wait ends it early.
  HANDLE waits[2] = {in, static_cast<HANDLE>(StopEvent())};
  const DWORD wait_count = waits[1] != nullptr ? 2 : 1;
  if (waits[1] != nullptr) ResetEvent(waits[1]);
  for (;;) {
    DWORD woken = WaitForMultipleObjects(wait_count, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1) return;  // a stop
    if (woken != WAIT_OBJECT_0) FailConsole(GetLastError(), "cannot wait for a key at the console");
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (!ReadConsoleInputW(in, records, 16, &count)) {
      FailConsole(GetLastError(), "cannot read a key from the console on standard input");
    }
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !IsModifier(record.Event.KeyEvent.wVirtualKeyCode)) {
        return;
      }
    }
  }
}

}  // namespace vostrel
