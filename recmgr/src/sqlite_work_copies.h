// The temporary databases built beside a data file before they are moved into
// its place: Create's (FILE.new-PID-N) and a load's into an empty file
// (FILE.load-PID-N), with their -wal, -shm and -journal side files. A process
// killed half-way leaves them behind.
#ifndef RECMGR_SQLITE_WORK_COPIES_H
#define RECMGR_SQLITE_WORK_COPIES_H

#include <string>
#include <vector>

namespace recmgr {

struct WorkCopy {
  std::string path;    // the temporary file or one of its side files
  const char* what;    // "create" or "load": the work that made it
  long pid = 0;        // the process that made it
  bool alive = false;  // that process still runs (its work may be in progress)
};

// The work copies of `path` found beside it, in name order.
std::vector<WorkCopy> FindWorkCopies(const std::string& path);

// Removes those whose process has ended; a live process's are left alone.
void RemoveDeadWorkCopies(const std::string& path);

}  // namespace recmgr

#endif
