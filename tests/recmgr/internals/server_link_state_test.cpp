// The server link's state (server_link_state.h) as server-link.md draws
// it: each transition from each phase, what it answers, and where a lost
// link leaves each phase.
#include "server_link_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recmgr.h"

namespace {

using recmgr::pg::LinkState;
using Phase = LinkState::Phase;

const char* Name(Phase p) {
  switch (p) {
    case Phase::Idle:
      return "Idle";
    case Phase::Transaction:
      return "Transaction";
    case Phase::TransactionCut:
      return "TransactionCut";
    case Phase::Write:
      return "Write";
    case Phase::WriteCut:
      return "WriteCut";
    case Phase::Snapshot:
      return "Snapshot";
  }
  return "?";
}

// A state in `p`, reached by the transitions the storage makes.
LinkState In(Phase p) {
  LinkState s;
  switch (p) {
    case Phase::Idle:
      break;
    case Phase::Transaction:
      s.TransactionBegun();
      break;
    case Phase::TransactionCut:
      s.TransactionBegun();
      s.Lost();
      break;
    case Phase::Write:
      s.WriteBegun();
      break;
    case Phase::WriteCut:
      s.WriteBegun();
      s.Lost();
      break;
    case Phase::Snapshot:
      s.SnapshotBegun();
      break;
  }
  return s;
}

const Phase kAll[] = {Phase::Idle,  Phase::Transaction, Phase::TransactionCut,
                      Phase::Write, Phase::WriteCut,    Phase::Snapshot};

TEST(ServerLinkState, EachPhaseIsReachedAndSaysWhatItAllows) {
  struct Case {
    Phase phase;
    bool inTransaction, inSnapshot, cut, serverTransaction, readsKeepable;
  } cases[] = {
      {Phase::Idle, false, false, false, false, true},
      {Phase::Transaction, true, false, false, true, false},
      {Phase::TransactionCut, false, false, true, false, true},
      {Phase::Write, false, false, false, true, true},
      {Phase::WriteCut, false, false, true, false, true},
      {Phase::Snapshot, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    const LinkState s = In(c.phase);
    SCOPED_TRACE(Name(c.phase));
    EXPECT_EQ(s.phase(), c.phase);
    EXPECT_EQ(s.InTransaction(), c.inTransaction);
    EXPECT_EQ(s.InSnapshot(), c.inSnapshot);
    EXPECT_EQ(s.Cut(), c.cut);
    EXPECT_EQ(s.ServerTransactionOpen(), c.serverTransaction);
    EXPECT_EQ(s.ReadsKeepable(), c.readsKeepable);
    EXPECT_EQ(s.Failure(), 0);
  }
}

// Every transition from every phase: the phase after it and its answer
// (false where it answers nothing). A transition from a phase it does not
// name changes nothing.
TEST(ServerLinkState, TransitionsFromEachPhase) {
  struct Transition {
    const char* name;
    std::function<bool(LinkState&)> apply;
    // The phase after it, and its answer, from each phase of kAll in order.
    std::vector<Phase> after;
    std::vector<bool> answer;
  };
  const Phase I = Phase::Idle, T = Phase::Transaction, TC = Phase::TransactionCut, W = Phase::Write,
              WC = Phase::WriteCut, S = Phase::Snapshot;
  const std::vector<Transition> transitions = {
      {"TransactionBegun",
       [](LinkState& s) { return s.TransactionBegun(), false; },
       {T, T, TC, W, WC, S},
       {}},
      {"TransactionEnded",
       [](LinkState& s) { return s.TransactionEnded(); },
       {I, I, I, W, WC, S},
       {false, false, true, false, false, false}},
      {"WriteBegun", [](LinkState& s) { return s.WriteBegun(), false; }, {W, T, TC, W, WC, S}, {}},
      {"WriteEnded",
       [](LinkState& s) { return s.WriteEnded(); },
       {I, T, TC, I, I, S},
       {false, false, false, false, true, false}},
      {"SnapshotBegun", [](LinkState& s) { return s.SnapshotBegun(), false; }, {S, T, TC, W, WC, S}, {}},
      {"SnapshotEnded",
       [](LinkState& s) { return s.SnapshotEnded(); },
       {I, T, TC, W, WC, I},
       {false, false, false, false, false, true}},
      {"Lost", [](LinkState& s) { return s.Lost(), false; }, {I, TC, TC, WC, WC, I}, {}},
  };
  for (const Transition& t : transitions) {
    for (size_t i = 0; i < std::size(kAll); ++i) {
      LinkState s = In(kAll[i]);
      const bool answer = t.apply(s);
      SCOPED_TRACE(std::string(t.name) + " from " + Name(kAll[i]));
      EXPECT_EQ(Name(s.phase()), std::string(Name(t.after[i])));
      EXPECT_EQ(answer, t.answer.empty() ? false : static_cast<bool>(t.answer[i]));
    }
  }
}

// A failed statement of the process's transaction: the first failure is
// answered until the transaction ends; its end goes through (Ending forgets
// it); a lost link forgets it too, the transaction then being cut.
TEST(ServerLinkState, AFailureLastsUntilTheTransactionEnds) {
  LinkState s = In(Phase::Transaction);
  s.Failed(RM_FILE_LOCKED);
  s.Failed(RM_DUPLICATE_KEY);
  EXPECT_EQ(s.Failure(), RM_FILE_LOCKED);
  EXPECT_EQ(s.phase(), Phase::Transaction);
  EXPECT_EQ(s.Ending(), RM_FILE_LOCKED);
  EXPECT_EQ(s.Failure(), 0);
  EXPECT_FALSE(s.TransactionEnded());
  EXPECT_EQ(s.phase(), Phase::Idle);

  LinkState lost = In(Phase::Transaction);
  lost.Failed(RM_IO_ERROR);
  lost.Lost();
  EXPECT_EQ(lost.Failure(), 0);
  EXPECT_TRUE(lost.TransactionCut());
  EXPECT_TRUE(lost.TransactionEnded());

  // Outside the process's transaction a failure is the statement's alone.
  for (Phase p : kAll) {
    if (p == Phase::Transaction) continue;
    LinkState other = In(p);
    other.Failed(RM_IO_ERROR);
    EXPECT_EQ(other.Failure(), 0) << Name(p);
    other.TransactionBegun();
    EXPECT_EQ(other.Failure(), 0) << Name(p) << ", then a transaction";
  }
}

}  // namespace
