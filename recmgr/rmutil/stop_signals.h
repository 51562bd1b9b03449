// How a load of rmutil stops when the user or the system ends the program
// (stop_signals_posix.cpp: signals; stop_signals_windows.cpp: the console's
// control events): it stops before the next record, the load then ends as a
// failed one does, nothing loaded and its work copy beside the file removed,
// and rmutil ends as an interrupted program ends.
#ifndef RMUTIL_STOP_SIGNALS_H
#define RMUTIL_STOP_SIGNALS_H

namespace rmutil {

// A stop has been asked for.
bool StopAsked();

// While one lives, a stop is noted instead of ending the program, and the
// descriptor `input` (the unload being read) ends at once, so that a read
// waiting on a pipe, or about to, returns.
class StopSignals {
 public:
  explicit StopSignals(int input);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// Ends the program as the stop asked for ends it (by the signal itself).
[[noreturn]] void EndAsStopped();

// Standard input and output carry the bytes as they are (Windows would
// otherwise translate line ends and stop at Ctrl+Z).
void BinaryStandardStreams();

}  // namespace rmutil

#endif
