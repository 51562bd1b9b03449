// The record manager's engine: the open files of this process and the
// operations of RecordManagerCall. Internal to recmgr and rmutil.
#ifndef RECMGR_ENGINE_H
#define RECMGR_ENGINE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recmgr {

// The body of RecordManagerCall; may throw (the entry point catches).
int16_t Dispatch(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                 void* keyBuffer, uint8_t keyLength, int8_t keyNumber);

// Where a bulk load takes its records from.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next record into `record`: true, or false at the end or on a fault
  // (then `fault` says what is wrong).
  virtual bool Next(std::string& record, std::string& fault) = 0;
};

struct LoadOutcome {
  int16_t status = 0;       // record-manager status; 0 with a fault for a malformed source
  uint64_t records = 0;     // records read from the source (the failing one included)
  std::string fault;        // what went wrong, empty on success
  bool throughLog = false;  // loaded through the log (the file held records, or others had it open)
  bool onServer = false;    // the file is on a server
  bool reclaimed = false;   // ... where a failed load's space was given back
};

// Inserts every record of `source` into the open file of `positionBlock` in
// one transaction: on any failure the file is left as it was. Into a file
// without records that no other block has open, the records are loaded into
// a copy beside it, renamed into place: the load needs free space for the
// file it makes. Otherwise they pass through the log first: up to about
// twice that space.
LoadOutcome BulkLoad(void* positionBlock, RecordSource& source);

// Checks the open file of `positionBlock` for damage; each fault found is
// one line in `faults`. Answers a status (0 when the check could run).
// `progress`, when given, hears the number of records checked now and then.
int16_t CheckFile(void* positionBlock, std::vector<std::string>& faults,
                  const std::function<void(uint64_t)>& progress = {});

// Copies every record of the open file `fromBlock` into the empty open file
// `toBlock` of the same creation specification, with their positions, the next
// position and the owner name, in one transaction. Either file may be on
// either storage (not both on one server connection: 1).
int16_t CopyRecords(void* fromBlock, void* toBlock, const std::function<void(uint64_t)>& progress = {});

// Whether the open file of `positionBlock` has an owner name, and its mode
// (0: needed for every open; 1: opens without it are read-only).
int16_t OwnerState(void* positionBlock, bool& hasOwner, int& mode);

// Why the last call of this thread failed, where the storage could say
// more than the status (the server's own reason for a refusal): empty
// otherwise. Each call starts it empty.
const std::string& LastFaultReason();
void SetFaultReason(const std::string& reason);

// The busy timeout every connection gets, in milliseconds: the setting
// RECMGR_BUSY_TIMEOUT_MS (its default and range in recmgr_settings.h).
int BusyTimeoutMs();

}  // namespace recmgr

#endif
