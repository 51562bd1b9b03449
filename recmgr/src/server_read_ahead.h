// Rows a file on a server has read ahead along one key, and the sizes of
// its reads. A step of a walk is answered from them while the file's
// notifications say nothing changed and they are younger than readahead_ms
// (the file class judges that: ServerFile::Step); a walk that has taken
// them all reads on in batches twice as long.
#ifndef RECMGR_SERVER_READ_AHEAD_H
#define RECMGR_SERVER_READ_AHEAD_H

#include <cstdint>
#include <string>
#include <vector>

#include "server_link.h"
#include "storage.h"
#include "walk_habit.h"

namespace recmgr {

// Row `i` of an answer of (id, data, key column).
void RowAt(const pg::PgResult& r, int i, Row& row);

class ServerReadAhead : public WalkHabit {
 public:
  // Rows read ahead along one key in one direction, after an anchor.
  struct Rows {
    bool valid = false;
    size_t key = 0;
    bool forward = true;
    uint64_t generation = 0;
    pg::Snapshot seen;      // what the read saw
    int64_t fetchedUs = 0;  // when the rows arrived
    std::string anchorForm;
    int64_t anchorId = 0;
    std::vector<Row> rows;  // a row handed out has its data moved away
    bool complete = false;  // nothing lies beyond the last row
    size_t hint = 0;
    int64_t batch = 0;
  };

  // The rows read ahead (Keep and Take change them).
  const Rows& Ahead() const { return ahead_; }
  // They are no longer what the server has (a write of this process, a
  // lost link, a read that failed).
  void DropAhead() { ahead_.valid = false; }
  // The file's notifications up to `generation` left them as they are.
  void AheadStillHolds(uint64_t generation) { ahead_.generation = generation; }

  // The file's record length, which sizes the reads.
  void SetRecordLength(uint32_t length) { recordLength_ = length; }

  // Rows a read fetches beyond the one it answers, at first: enough for a
  // page of a list, within 64 KB.
  int64_t FirstBatch() const;
  // The most rows one read fetches: 1,024, within about 1 MB.
  int64_t MaxBatch() const;
  // What a positioning read fetches: the usual walk, at least a page, at
  // most 256 KB (a lookup made after long walks stays cheap).
  int64_t WalkBatch() const;

  // A step after (form, id) along the rows kept for it, which the caller
  // has found fresh: Row (answered, into `row`), End (the read found
  // nothing beyond them), ReadOn (the walk has taken them all: read on) or
  // Read (they do not follow this record).
  enum class Kept { Row, End, ReadOn, Read };
  Kept Take(bool duplicates, const std::string& form, int64_t id, Row& row);

  // Keeps the rows of `r` after row `from` as read ahead of (form, id); the
  // read's snapshot is its column 3.
  void Keep(const pg::PgResult& r, int from, size_t key, bool forward, uint64_t generation,
            const std::string& form, int64_t id, int64_t batch);

 private:
  Rows ahead_;
  uint32_t recordLength_ = 1;
};

}  // namespace recmgr

#endif
