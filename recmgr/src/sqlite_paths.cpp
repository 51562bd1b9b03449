/*
 * Helpers that see a data file from outside SQLite: whether it exists, a stamp of the file and its
 * -wal log, syncing, removal with its side files, its directory, an immutable URI, and the refusal
 * to write on a network share.
 */
#include "sqlite_paths.h"

#include "engine.h"
#include "os.h"
#include "recmgr.h"

namespace recmgr {

bool PathExists(const std::string& path) { return os::Exists(path); }

FileStamp StampOf(const std::string& path) {
  FileStamp out;
  os::FileFacts facts;
  // A missing or unreadable file leaves present false and change empty.
  if (os::Facts(path, facts) == os::Error::None) {
    out.present = true;
    out.change = facts.change;
  }
  // Checked apart from the file's facts, so a log that appears changes the stamp even while the
  // data file itself is untouched.
  out.walPresent = PathExists(path + "-wal");
  return out;
}

bool SyncPath(const std::string& path) { return os::Sync(path); }

void RemoveWithSideFiles(const std::string& path) {
  // The empty suffix removes the file itself; every removal is tried whatever the previous one
  // did.
  for (const char* side : {"", "-wal", "-shm", "-journal"}) os::Remove(path + side);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.db" gives ".", "/a.db" gives "/", and "d/a.db" gives "d".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path as an SQLite URI that opens the file immutable: no locks, no log,
// no index, nothing created beside it.
std::string SnapshotUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string name = os::SqliteName(path);
  std::string out = name.empty() || name[0] != '/' ? "file:" : "file://";
  for (unsigned char c : name) {
    // These bytes would read as URI syntax or are not plain ASCII, so each becomes %XX: '#' (0x23)
    // becomes "%23".
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "?immutable=1";
}

const char* const kNetworkShareReason =
    "the data directory is on a network share, where SQLite files are not safe to write: "
    "keep the files on the server storage (recmgr.conf's server setting)";

int16_t RefuseWritesOnShare(const std::string& path) {
  if (!os::OnNetworkShare(path)) return RM_OK;
  // The reason is set before the status is returned.
  SetFaultReason(kNetworkShareReason);
  return RM_ACCESS_DENIED;
}

}  // namespace recmgr
