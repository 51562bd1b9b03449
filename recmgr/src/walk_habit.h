// How long this process's walks of a file usually are, for the storages'
// read-ahead: a positioning read reads that many rows, so that a program
// that lists the same number of records each time (a page) gets them with
// one statement.
#ifndef RECMGR_WALK_HABIT_H
#define RECMGR_WALK_HABIT_H

#include <cstdint>

namespace recmgr {

struct WalkHabit {
  int64_t walkRows = 0;   // the records the current walk has read
  int64_t usualWalk = 0;  // the usual length of a walk

  // A walk ends where the next positioning read starts one. A longer walk
  // counts at once; shorter ones bring the usual length down a quarter of
  // the way each time, so one short walk does not undo a habit.
  void StartWalk() {
    if (walkRows >= usualWalk)
      usualWalk = walkRows;
    else
      usualWalk -= (usualWalk - walkRows) / 4;
    walkRows = 1;
  }
};

}  // namespace recmgr

#endif
