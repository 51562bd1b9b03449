// The system's paths, environment and current directory on Windows. Names
// match without regard to case in the file system itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "cp850.h"
#include "system.h"
#include "windows_text.h"

namespace platform {

std::string NativePath(std::string_view cp850Path) { return Cp850ToUtf8(cp850Path); }

std::string GetEnv(const char* name) {
  if (State().Environment) return State().Environment(name);
  const std::wstring wideName = Cp850ToWide(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::string();
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  return WideToCp850(value);
}

bool ChangeDirectory(std::string_view cp850Path) {
  return SetCurrentDirectoryW(Cp850ToWide(cp850Path).c_str()) != 0;
}

}  // namespace platform
