// Data files on a PostgreSQL server: one table of rows per file, the headers
// in one table per schema, record and file locks as advisory locks of this
// process's session, read-ahead along a key invalidated by the server's
// notifications of commits to the file.
#ifndef RECMGR_SERVER_STORAGE_H
#define RECMGR_SERVER_STORAGE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recmgr_conf.h"
#include "storage.h"

namespace recmgr {

// Opens the file `w` names. `find` answers the process's open file of that
// identity, if any: it is shared (`shared`); otherwise a new one is made
// (`fresh`). The open's locks come with StoredFile::Attach.
int16_t OpenServerFile(const Where& w, int8_t mode,
                       const std::function<StoredFile*(const std::string&)>& find, StoredFile*& shared,
                       std::unique_ptr<StoredFile>& fresh);

// Opens that go together (the files a program opens at its start): on each
// server, what their opens ask (each file's header and rows table, its
// LISTEN, its file lock and the header read after the LISTEN took effect)
// is asked at once, in one round trip, and kept on the link for
// OpenServerFile and Attach to take. Files already open in the process
// (`find`) and opens inside the process's transaction are left to ask on
// their own. EndOpensAhead gives back what no open took (a lock had for an
// open then refused, a LISTEN of a file not opened).
struct ServerOpen {
  Where where;
  int8_t mode = 0;
};
void ReadOpensAhead(const std::vector<ServerOpen>& opens,
                    const std::function<StoredFile*(const std::string&)>& find);
void EndOpensAhead();

// Creates (or, with `replace`, replaces) the file `w` names. `openHere`
// answers whether this process has a file of that identity open.
int16_t CreateServerFile(const Where& w, const FileSpec& spec, const std::string& specBytes, bool replace,
                         const std::function<bool(const std::string&)>& openHere);

// The links to servers with no file open are closed.
void TidyServerLinks();
// Every open of the process is about to close (Reset): each link gives back
// its session's locks and notification channels in one round trip and is
// closed, so that the opens' own unlocks and UNLISTENs need none.
void ReleaseServerLinks();
// After fork: the parent's links are dropped in the child, never used.
void AbandonServerLinks();

}  // namespace recmgr

#endif
