// The temporary databases Create builds beside a data file (FILE.new-PID-N,
// with their -wal, -shm and -journal side files) before it moves the new file
// into place. A process killed half-way leaves them behind.
#ifndef RECMGR_CREATE_LEFTOVERS_H
#define RECMGR_CREATE_LEFTOVERS_H

#include <string>
#include <vector>

namespace recmgr {

struct CreateLeftover {
  std::string path;    // the temporary file or one of its side files
  long pid = 0;        // the process that made it
  bool alive = false;  // that process still runs (its create may be in progress)
};

// The temporary files of creates of `path` found beside it, in name order.
std::vector<CreateLeftover> FindCreateLeftovers(const std::string& path);

// Removes those whose process has ended; a live process's are left alone.
void RemoveDeadCreateLeftovers(const std::string& path);

}  // namespace recmgr

#endif
