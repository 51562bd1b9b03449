// What the Windows implementations of the engine's system code share.
#ifndef RECMGR_OS_WINDOWS_H
#define RECMGR_OS_WINDOWS_H

#include <string>

namespace recmgr::os {

// A path of the caller (code page 850, slashes) as Windows takes it: UTF-16,
// backslashes, and the \\?\ prefix where it is longer than 260 characters.
std::wstring WidePath(const std::string& path);

// Whether a full path as Windows takes it is on a network share: a UNC path
// (\\server\share\..., \\?\UNC\...), or one whose root's drive type
// (GetDriveTypeW) is DRIVE_REMOTE.
bool NetworkPath(const std::wstring& fullPath, unsigned rootDriveType);

}  // namespace recmgr::os

#endif
