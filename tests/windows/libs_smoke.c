/* Proves the Windows builds of SQLite and libpq: opens an in-memory SQLite
   database and connects to the PostgreSQL server that argv[1] (a libpq
   conninfo) names, printing what each library and the server say about their
   versions. Exit status 0 only when both work. */
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdio.h>

static int check_sqlite(void) {
  sqlite3* db = NULL;
  sqlite3_stmt* s = NULL;
  int ok = 0;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) != SQLITE_OK) {
    fprintf(stderr, "sqlite: %s\n", db ? sqlite3_errmsg(db) : "out of memory");
  } else if (sqlite3_prepare_v2(db, "SELECT sqlite_version(), 6 * 7", -1, &s, NULL) != SQLITE_OK ||
             sqlite3_step(s) != SQLITE_ROW) {
    fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  } else {
    printf("sqlite: library %s, in-memory database answers %s and %d\n", sqlite3_libversion(),
           (const char*)sqlite3_column_text(s, 0), sqlite3_column_int(s, 1));
    ok = sqlite3_column_int(s, 1) == 42;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return ok;
}

static int check_libpq(const char* conninfo) {
  PGconn* c = PQconnectdb(conninfo);
  int ok = 0;
  if (PQstatus(c) != CONNECTION_OK) {
    fprintf(stderr, "libpq: %s", PQerrorMessage(c));
  } else {
    PGresult* r = PQexec(c, "SELECT version()");
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      fprintf(stderr, "libpq: %s", PQerrorMessage(c));
    } else {
      printf("libpq: library %d, thread-safe %d, connection %s\n", PQlibVersion(), PQisthreadsafe(),
             PQsslInUse(c) ? "encrypted" : "not encrypted");
      if (PQsslInUse(c))
        printf("libpq: %s %s, %s\n", PQsslAttribute(c, "library"), PQsslAttribute(c, "protocol"),
               PQsslAttribute(c, "cipher"));
      printf("libpq: server %d: %s\n", PQserverVersion(c), PQgetvalue(r, 0, 0));
      ok = 1;
    }
    PQclear(r);
  }
  PQfinish(c);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: libs_smoke CONNINFO\n");
    return 2;
  }
  const int sqlite_ok = check_sqlite();
  const int libpq_ok = check_libpq(argv[1]);
  return sqlite_ok && libpq_ok ? 0 : 1;
}
