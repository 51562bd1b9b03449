// What the server link reads besides rows: the status a failure's SQLSTATE
// means, a notification's payload and a statement's snapshot.
#include <gtest/gtest.h>

#include <string>

#include "recmgr.h"
#include "server_link.h"

namespace {

using recmgr::pg::StatusOfSqlState;

TEST(ServerTexts, EachSqlStateHasItsStatus) {
  struct Case {
    const char* sqlstate;
    int16_t status;
  } cases[] = {
      {"23505", RM_DUPLICATE_KEY},
      {"55P03", RM_FILE_LOCKED},
      {"40P01", RM_FILE_LOCKED},
      {"40001", RM_FILE_LOCKED},
      {"57014", RM_FILE_LOCKED},
      {"53100", RM_DISK_FULL},
      {"42501", RM_ACCESS_DENIED},
      {"25006", RM_LINK_LOST},
      {"42P01", RM_NOT_A_DATA_FILE},
      {"42703", RM_NOT_A_DATA_FILE},
      {"3F000", RM_NOT_A_DATA_FILE},
      {"08006", RM_LINK_LOST},
      {"08000", RM_LINK_LOST},
      {"57P01", RM_LINK_LOST},
      {"57P02", RM_LINK_LOST},
      {"57P03", RM_LINK_LOST},
      {"22012", RM_IO_ERROR},
      {"", RM_IO_ERROR},
      {"0", RM_IO_ERROR},
      {"57P04", RM_IO_ERROR},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusOfSqlState(c.sqlstate), c.status) << c.sqlstate;
}

}  // namespace
