/* A C program of the suite as an outside developer writes it: only recmgr.h
 * and the library. Creates a data file in DIR, inserts records, reads them
 * back in key order and by key, and checks every answer.
 * Usage: recmgr_client DIR; exit code 0 when everything answered as it should. */
#include <recmgr.h>
#include <stdio.h>
#include <string.h>

enum { kRecordLength = 24, kKeyLength = 4 };

static int failures;

static void Expect(int condition, const char* what, int status) {
  if (!condition) {
    fprintf(stderr, "recmgr_client: %s (status %d)\n", what, status);
    ++failures;
  }
}

static void Put16(unsigned char* p, unsigned v) {
  p[0] = (unsigned char)(v & 0xFF);
  p[1] = (unsigned char)(v >> 8);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: recmgr_client DIR\n");
    return 2;
  }
  char path[256];
  if (snprintf(path, sizeof path, "%s/client.dat", argv[1]) >= (int)sizeof path) return 2;
  const uint8_t pathLength = (uint8_t)strlen(path);

  /* Records of 24 bytes, page 1024, one unique key: bytes 1 to 4. */
  unsigned char spec[32] = {0};
  Put16(spec, kRecordLength);
  Put16(spec + 2, 1024);
  Put16(spec + 4, 1);
  Put16(spec + 16, 1);
  Put16(spec + 18, kKeyLength);
  unsigned char block[RM_POSITION_BLOCK_SIZE] = {0};
  uint32_t length = sizeof spec;
  int16_t s = RecordManagerCall(RM_CREATE, block, spec, &length, path, pathLength, -1);
  Expect(s == RM_OK, "create", s);

  length = 1;
  s = RecordManagerCall(RM_OPEN, block, "", &length, path, pathLength, RM_MODE_NORMAL);
  Expect(s == RM_OK, "open", s);

  /* Inserted out of order; key order must put them right. */
  const char* const records[] = {"0300third record       ", "0100first record       ",
                                 "0200second record      "};
  char key[kKeyLength + 1];
  for (int i = 0; i < 3; ++i) {
    char record[kRecordLength];
    memcpy(record, records[i], kRecordLength);
    length = kRecordLength;
    s = RecordManagerCall(RM_INSERT, block, record, &length, key, kKeyLength, 0);
    Expect(s == RM_OK, "insert", s);
  }
  char record[kRecordLength];
  length = kRecordLength;
  s = RecordManagerCall(RM_INSERT, block, (void*)records[0], &length, key, kKeyLength, 0);
  Expect(s == RM_DUPLICATE_KEY, "a second record with key 0300 is refused", s);

  const char* const expected[] = {"0100", "0200", "0300"};
  int seen = 0;
  for (uint16_t op = RM_GET_FIRST;; op = RM_GET_NEXT) {
    length = kRecordLength;
    s = RecordManagerCall(op, block, record, &length, key, kKeyLength, 0);
    if (s == RM_END_OF_FILE) break;
    Expect(s == RM_OK && length == kRecordLength, "read in key order", s);
    if (s != RM_OK || seen >= 3) break;
    Expect(memcmp(record, expected[seen], kKeyLength) == 0, "records come back in key order", s);
    ++seen;
  }
  Expect(seen == 3, "three records read back", seen);

  memcpy(key, "0200", kKeyLength);
  length = kRecordLength;
  s = RecordManagerCall(RM_GET_EQUAL, block, record, &length, key, kKeyLength, 0);
  Expect(s == RM_OK && memcmp(record, "0200second record", 17) == 0, "get equal 0200", s);
  memcpy(key, "0250", kKeyLength);
  length = kRecordLength;
  s = RecordManagerCall(RM_GET_EQUAL, block, record, &length, key, kKeyLength, 0);
  Expect(s == RM_KEY_NOT_FOUND, "get equal 0250 finds nothing", s);

  length = 0;
  s = RecordManagerCall(RM_CLOSE, block, NULL, &length, NULL, 0, 0);
  Expect(s == RM_OK, "close", s);
  length = 0;
  s = RecordManagerCall(RM_RESET, block, NULL, &length, NULL, 0, 0);
  Expect(s == RM_OK, "reset", s);

  if (failures) return 1;
  printf("recmgr_client: %d records written and read back\n", seen);
  return 0;
}
