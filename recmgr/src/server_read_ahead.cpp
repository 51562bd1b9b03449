/*
 * Keeps the rows that a read along one key fetched beyond the row it answered, so that later steps
 * the same way need no round trip. Keep fills the store from an answer and records the anchor (the
 * answered row's key and id), the generation and the snapshot. Take finds the place after a given
 * record and moves the next row's data out. Batch sizes shrink as records grow.
 */
#include "server_read_ahead.h"

#include <algorithm>
#include <cstdint>

namespace recmgr {

void RowAt(const pg::PgResult& r, int i, Row& row) {
  row.id = r.Int(i, 0);
  row.data = r.Bytes(i, 1);
  row.keyNull = r.Null(i, 2);
  row.key = row.keyNull ? std::string() : r.Bytes(i, 2);
}

int64_t ServerReadAhead::FirstBatch() const {
  // For example, 4,000-byte records give 16 rows, and 1,000-byte records give 65, cut to 48. A
  // length of zero counts as 1.
  return std::clamp<int64_t>(65536 / std::max<uint32_t>(1, recordLength_), 8, 48);
}

int64_t ServerReadAhead::MaxBatch() const {
  // For example, 4,000-byte records give 262 rows. The result is never below FirstBatch.
  return std::clamp<int64_t>((1 << 20) / std::max<uint32_t>(1, recordLength_), FirstBatch(), 1024);
}

int64_t ServerReadAhead::WalkBatch() const {
  const int64_t most =
      std::clamp<int64_t>((256 << 10) / std::max<uint32_t>(1, recordLength_), FirstBatch(), MaxBatch());
  return std::clamp<int64_t>(usualWalk, FirstBatch(), most);
}

ServerReadAhead::Kept ServerReadAhead::Take(bool duplicates, const std::string& form, int64_t id, Row& row) {
  const auto at = [&](const std::string& f2, int64_t id2) {
    return form == f2 && (!duplicates || id == id2);
  };
  // SIZE_MAX stands for not found; otherwise this is the index of the row after (form, id).
  size_t next = SIZE_MAX;
  if (at(ahead_.anchorForm, ahead_.anchorId)) {
    next = 0;
  } else {
    // The hint is the row handed out last, so a straight walk matches it without a scan.
    if (ahead_.hint < ahead_.rows.size() && at(ahead_.rows[ahead_.hint].key, ahead_.rows[ahead_.hint].id))
      next = ahead_.hint + 1;
    for (size_t i = 0; next == SIZE_MAX && i < ahead_.rows.size(); ++i)
      if (at(ahead_.rows[i].key, ahead_.rows[i].id)) next = i + 1;
  }
  if (next == SIZE_MAX) return Kept::Read;
  // A row already handed out is read again from the server.
  if (next < ahead_.rows.size() && !ahead_.rows[next].data.empty()) {
    Row& kept = ahead_.rows[next];
    ahead_.hint = next;
    row.id = kept.id;
    row.keyNull = kept.keyNull;
    row.key = kept.key;
    row.data = std::move(kept.data);
    kept.data.clear();
    ++walkRows;
    return Kept::Row;
  }
  // Being past the last row ends the walk only if the read returned fewer rows than its limit.
  if (next >= ahead_.rows.size()) return ahead_.complete ? Kept::End : Kept::ReadOn;
  return Kept::Read;
}

void ServerReadAhead::Keep(const pg::PgResult& r, int from, size_t key, bool forward, uint64_t generation,
                           const std::string& form, int64_t id, int64_t batch) {
  ahead_.valid = true;
  ahead_.key = key;
  ahead_.forward = forward;
  ahead_.generation = generation;
  // An answer with no rows or no fourth column leaves the snapshot empty.
  ahead_.seen = r.Rows() > 0 && PQnfields(r.get()) > 3 ? pg::Snapshot::Parse(r.Bytes(0, 3)) : pg::Snapshot();
  ahead_.fetchedUs = pg::NowUs();
  ahead_.anchorForm = form;
  ahead_.anchorId = id;
  ahead_.rows.resize(static_cast<size_t>(r.Rows() - from));
  for (int i = from; i < r.Rows(); ++i) {
    Row& kept = ahead_.rows[static_cast<size_t>(i - from)];
    RowAt(r, i, kept);
    // One row of the wrong length makes every kept row unusable.
    if (kept.data.size() != recordLength_) ahead_.valid = false;
  }
  // The limit counts the answered row too: with a batch of 48, an answer of 30 rows means nothing
  // lies beyond.
  ahead_.complete = r.Rows() < batch;
  ahead_.hint = 0;
  ahead_.batch = batch;
}

}  // namespace recmgr
