// What a server link's session has open on the server, and what a lost link
// left of it: one phase, changed only by the named transitions below.
// recmgr/docs/server-link.md draws them. A session holds at most one
// server transaction at a time: the process's, a write's own, or a
// read-only snapshot.
#ifndef RECMGR_SERVER_LINK_STATE_H
#define RECMGR_SERVER_LINK_STATE_H

#include <cstdint>

namespace recmgr::pg {

class LinkState {
 public:
  enum class Phase {
    Idle,            // no transaction open: each statement is a transaction of its own
    Transaction,     // the process's transaction is open on the server
    TransactionCut,  // the link dropped inside it: 95 until End or Abort
    Write,           // a write's own transaction is open (outside the process's)
    WriteCut,        // the link dropped inside it: 95 until the write ends
    Snapshot,        // a read-only snapshot is open (rmutil's check and copy)
  };

  Phase phase() const { return phase_; }
  bool InTransaction() const { return phase_ == Phase::Transaction; }
  bool InSnapshot() const { return phase_ == Phase::Snapshot; }
  bool TransactionCut() const { return phase_ == Phase::TransactionCut; }
  bool WriteCut() const { return phase_ == Phase::WriteCut; }
  // Either transaction was cut: the link is not connected again until it
  // ends, so that nothing of it runs alone in a new session.
  bool Cut() const { return TransactionCut() || WriteCut(); }
  // A transaction of any kind is open on the server.
  bool ServerTransactionOpen() const {
    return phase_ == Phase::Transaction || phase_ == Phase::Write || phase_ == Phase::Snapshot;
  }
  // What a read answers may be kept for later (rows read ahead, the header
  // for Stat): neither the process's transaction nor a snapshot is open.
  bool ReadsKeepable() const { return !InTransaction() && !InSnapshot(); }
  // The status of the statement that failed in the process's transaction
  // (the server aborted it: every call of it answers this until it ends),
  // 0 when none did.
  int16_t Failure() const { return InTransaction() ? failure_ : 0; }

  // Each transition names the phases it leaves; from any other it changes
  // nothing.

  // Idle -> Transaction (a write of the process's transaction began it or
  // joined it).
  void TransactionBegun() {
    if (phase_ == Phase::Idle) phase_ = Phase::Transaction;
  }
  // Transaction: a statement failed with `status`; the first failure is kept.
  void Failed(int16_t status) {
    if (phase_ == Phase::Transaction && failure_ == 0) failure_ = status;
  }
  // Transaction: its end (COMMIT or ROLLBACK) goes to the server whatever
  // failed in it. Answers the failure, now forgotten.
  int16_t Ending() {
    const int16_t failure = Failure();
    failure_ = 0;
    return failure;
  }
  // Transaction, TransactionCut -> Idle. Whether the link had dropped
  // inside it (the server rolled it back).
  bool TransactionEnded() { return EndOf(Phase::Transaction, Phase::TransactionCut); }

  // Idle -> Write.
  void WriteBegun() {
    if (phase_ == Phase::Idle) phase_ = Phase::Write;
  }
  // Write, WriteCut -> Idle. Whether the link had dropped inside it.
  bool WriteEnded() { return EndOf(Phase::Write, Phase::WriteCut); }

  // Idle -> Snapshot.
  void SnapshotBegun() {
    if (phase_ == Phase::Idle) phase_ = Phase::Snapshot;
  }
  // Snapshot -> Idle. Whether it was still open (its COMMIT is due).
  bool SnapshotEnded() {
    if (phase_ != Phase::Snapshot) return false;
    phase_ = Phase::Idle;
    return true;
  }

  // The link dropped: Transaction -> TransactionCut, Write -> WriteCut,
  // Snapshot -> Idle (the server ended them); the other phases stay.
  void Lost() {
    failure_ = 0;
    if (phase_ == Phase::Transaction) phase_ = Phase::TransactionCut;
    if (phase_ == Phase::Write) phase_ = Phase::WriteCut;
    if (phase_ == Phase::Snapshot) phase_ = Phase::Idle;
  }

 private:
  // `open` or `cut` -> Idle; true when it was `cut`.
  bool EndOf(Phase open, Phase cut) {
    if (phase_ != open && phase_ != cut) return false;
    const bool wasCut = phase_ == cut;
    phase_ = Phase::Idle;
    failure_ = 0;
    return wasCut;
  }

  Phase phase_ = Phase::Idle;
  int16_t failure_ = 0;
};

}  // namespace recmgr::pg

#endif
