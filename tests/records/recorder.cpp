/*
 * Implements the recording record manager. Call copies each request's position, data and key
 * buffers into a RecordedCall, using the per-operation sizes from KeyBufferBytes and
 * DataBufferBytes. It then writes back either the Stat layout or the next queued Answer. StatData
 * builds layout bytes from segment lists, and CallsOf and NonStatCalls filter the recorded
 * history.
 */
#include "recorder.h"

#include "recmgr_spec.h"

namespace recordstest {

std::string StatData(uint16_t recordLength, const std::vector<std::vector<Segment>>& keys,
                     const std::string& weights) {
  rmspec::Spec spec{recordLength};
  for (const auto& key : keys) {
    rmspec::Key& segments = spec.keys.emplace_back();
    // Positions count from 1, and a segment with Position 0 follows the previous one; lengths 4
    // then 6 with no positions give segments at 1 and 5.
    uint16_t position = 1;
    for (const Segment& seg : key) {
      if (seg.Position != 0) position = seg.Position;
      segments.push_back({position, seg.Length, seg.Flags});
      position = static_cast<uint16_t>(position + seg.Length);
    }
  }
  spec.weights = weights;
  return rmspec::Bytes(spec);
}

std::size_t Recorder::KeyBufferBytes(uint16_t operation) {
  // Recording reads exactly this many key bytes: 4 for Reset and Get Position, 255 for Stat, 256
  // otherwise. A caller's key buffer must be at least that long.
  if (operation == records::OpReset || operation == records::OpGetPosition) return 4;
  if (operation == records::OpStat) return 255;
  return 256;
}

std::size_t Recorder::DataBufferBytes(uint16_t operation) {
  return operation == records::OpReset ? 4 : records::DataBufferSize;
}

int16_t Recorder::Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                       void* keyBuffer, uint8_t keyLength, int8_t keyNumber) {
  if (operation == records::OpOpenFiles) {
    // Recorded with its requests as sent; answered as a record manager that
    // does not know the call, unless told to open them all.
    RecordedCall call;
    call.Operation = operation;
    call.DataLength = *dataLength;
    auto* asks = static_cast<RmOpenRequest*>(dataBuffer);
    // Integer division: a trailing partial request is not recorded and its status is not touched.
    const size_t n = *dataLength / sizeof(RmOpenRequest);
    for (size_t i = 0; i < n; ++i)
      call.Requests.push_back({asks[i].positionBlock, asks[i].path ? asks[i].path : "",
                               asks[i].owner ? asks[i].owner : "", asks[i].mode});
    Calls.push_back(call);
    if (!OpensFiles) return RM_INVALID_OPERATION;
    for (size_t i = 0; i < n; ++i) asks[i].status = 0;
    return 0;
  }
  RecordedCall call;
  call.Operation = operation;
  // Whole buffers are copied, not just the length the caller set, so tests can check bytes beyond
  // DataLength too.
  call.PositionBlock.assign(static_cast<const char*>(positionBlock), records::PositionBlockSize);
  call.Data.assign(static_cast<const char*>(dataBuffer), DataBufferBytes(operation));
  call.DataLength = *dataLength;
  call.Key.assign(static_cast<const char*>(keyBuffer), KeyBufferBytes(operation));
  call.KeyLength = keyLength;
  call.KeyNumber = keyNumber;
  Calls.push_back(call);
  // OnCall sees the call before any answer bytes are written into the buffers.
  if (OnCall) OnCall(call);

  Answer answer;
  // Unless StatScripted, Stat takes Layout and leaves the queue alone, so queued answers line up
  // with the non-Stat calls only.
  if (operation == records::OpStat && !StatScripted) {
    answer.Data = Layout;
  } else if (!Answers.empty()) {
    answer = Answers.front();
    Answers.pop_front();
  } else {
    // Nothing queued: status 0 and no bytes, with length 0.
    answer.DataLength = 0;
  }
  // Answer bytes beyond the buffer size are dropped, and buffer bytes past the answer keep what
  // the caller had.
  std::memcpy(dataBuffer, answer.Data.data(), std::min(answer.Data.size(), DataBufferBytes(operation)));
  std::memcpy(keyBuffer, answer.Key.data(), std::min(answer.Key.size(), KeyBufferBytes(operation)));
  *dataLength = static_cast<uint32_t>(answer.DataLength >= 0 ? answer.DataLength : answer.Data.size());
  return answer.Status;
}

std::vector<RecordedCall> Recorder::CallsOf(uint16_t operation) const {
  std::vector<RecordedCall> out;
  for (const auto& call : Calls)
    if (call.Operation == operation) out.push_back(call);
  return out;
}

std::vector<RecordedCall> Recorder::NonStatCalls() const {
  std::vector<RecordedCall> out;
  for (const auto& call : Calls)
    if (call.Operation != records::OpStat) out.push_back(call);
  return out;
}

}  // namespace recordstest
