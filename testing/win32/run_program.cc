#include "testing/run_program.h"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "testing/win32/wide.h"

namespace vostrel {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + " failed: Win32 error " + std::to_string(GetLastError()));
}

// The program's name quoted, as every Windows program reads its own name,
// then the arguments, each after one blank and as it is: vostrel takes the
// raw tail, where quotes group nothing, and that tail is what the POSIX
// build makes of its argv (the arguments joined by single blanks).
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + Wide(program) + L"\"";
  for (const std::string& arg : args) line += L" " + Wide(arg);
  return line;
}

std::wstring NameOf(const std::wstring& entry) {
  std::wstring name = entry.substr(0, entry.find(L'=', 1));  // "=C:=C:\..." keeps its first '='
  std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
  return name;
}

// The test's environment with `extra` added or replacing (names without
// regard to case, as Windows has them), sorted as CreateProcessW wants it,
// as one block of NUL-ended strings.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> added;
  for (const std::string& x : extra) added.push_back(Wide(x));
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
      std::wstring entry = e;
      bool replaced = std::any_of(added.begin(), added.end(),
                                  [&](const std::wstring& x) { return NameOf(x) == NameOf(entry); });
      if (!replaced) entries.push_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::wstring& x : added)
    if (x.back() != L'=') entries.push_back(x);  // "NAME=" takes NAME away
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return NameOf(a) < NameOf(b); });
  std::wstring joined;
  for (const std::wstring& e : entries) joined += e + L'\0';
  joined += L'\0';
  return joined;
}

// Reads `pipe` to its end into `sink`.
void Drain(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

// A handle closed when it goes out of scope.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  void Close() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// A pipe whose write end the child inherits and whose read end it does not.
void ChildWritePipe(Handle* read_end, Handle* write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end->h, &write_end->h, &inherit, 0)) Fail("CreatePipe");
  if (!SetHandleInformation(read_end->h, HANDLE_FLAG_INHERIT, 0)) Fail("SetHandleInformation");
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  if (options.while_running || options.file_size_limit >= 0)
    throw std::invalid_argument("while_running and file_size_limit have no Win32 counterpart here");
  std::wstring command = CommandLine(program, args);
  std::wstring environment = EnvironmentBlock(options.env);
  std::wstring cwd = Wide(options.cwd);

  Handle out_read, out_write, err_read, err_write, null_in;
  ChildWritePipe(&out_read, &out_write);
  ChildWritePipe(&err_read, &err_write);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  if (null_in.h == INVALID_HANDLE_VALUE) Fail("CreateFileW NUL");

  // Only these three handles reach the child, even while another thread of
  // the tests starts a program of its own.
  HANDLE inherited[3] = {null_in.h, out_write.h, err_write.h};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) Fail("InitializeProcThreadAttributeList");
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr))
    Fail("UpdateProcThreadAttribute");

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.h;
  startup.StartupInfo.hStdOutput = out_write.h;
  startup.StartupInfo.hStdError = err_write.h;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(Wide(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                environment.data(), cwd.empty() ? nullptr : cwd.c_str(),
                                &startup.StartupInfo, &process);
  DeleteProcThreadAttributeList(attributes);
  if (!started) Fail("CreateProcessW " + program);
  Handle process_handle{process.hProcess}, thread_handle{process.hThread};
  // The child holds its own copies now; the pipes end when it does.
  out_write.Close();
  err_write.Close();

  ProgramResult result;
  std::thread errors(Drain, err_read.h, &result.err);
  Drain(out_read.h, &result.out);
  errors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) Fail("GetExitCodeProcess");
  if (code == STATUS_CONTROL_C_EXIT) {  // ended by Ctrl-C or Ctrl-Break
    result.signal = SIGINT;
  } else {
    result.exit_status = static_cast<int>(code);
  }
  return result;
}

std::string TextLineEnd() { return "\r\n"; }

std::string BuiltProgram(const std::string& built_path) {
  std::wstring self(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
         self.size())
    self.resize(self.size() * 2);
  self.resize(length);
  std::wstring dir = self.substr(0, self.find_last_of(L"\\/") + 1);
  std::string name = built_path.substr(built_path.find_last_of("\\/") + 1);
  return Narrow(dir) + name;
}

}  // namespace vostrel
