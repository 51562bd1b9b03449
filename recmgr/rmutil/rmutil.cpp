// rmutil: the maintenance utility of the record manager's data files. Over
// 600 lines because it is one program: its nine commands (one Cmd function
// each, in the order of the usage text) share the argument parser, the
// open-file guard, the progress line and the messages above them.
#include <errno.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "file_spec.h"
#include "recmgr.h"
#include "recmgr_conf.h"
#include "server_link.h"
#include "spec_text.h"
#include "sqlite_work_copies.h"
#include "status_text.h"
#include "stop_signals.h"
#include "unload.h"

namespace {

using recmgr::StatusText;

// Exit status of a command that ran but failed; kUsage (2) is for bad arguments and for running
// with no command at all, so scripts can tell the two apart.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// main prints this on stdout with exit 0 for --help or -h given as the first argument, and on
// stderr with exit 2 when no command is given.
const char* const kUsageText =
    "usage: rmutil COMMAND ARGUMENTS...\n"
    "\n"
    "  create FILE SPEC.xdf [--replace]     create an empty data file\n"
    "  spec DESCRIPTION OUT.xdf             write a creation specification from a description\n"
    "  spec --describe SPEC.xdf             print the description of a creation specification\n"
    "  load FILE UNLOAD|-                   add the records of an unload file, in one transaction\n"
    "                                       (free space: about twice the unload file into an empty\n"
    "                                       file, about 4 times into one that holds records)\n"
    "  save FILE [--key N] [--ctrl-z]       write the records in unload format to standard output\n"
    "  stat FILE                            describe a data file\n"
    "  owner FILE NAME [--read-only-without] | owner FILE --clear\n"
    "                                       set or clear the owner name\n"
    "  lock FILE [--key N] (--first | --equal VALUE | --position P) [--seconds S] [--wait]\n"
    "                                       hold a record lock for a time\n"
    "  check FILE                           check a data file for damage\n"
    "  copy SOURCE TARGET [--replace]       copy a data file, positions and owner included, to another\n"
    "                                       place or storage\n"
    "\n"
    "Commands that open a file take --owner NAME when the file has an owner name.\n"
    "rmutil --version prints the version.\n"
    "rmutil COMMAND --help tells more about each command.\n";

// One command's help, found by name when --help or -h appears anywhere after the command.
struct CommandHelp {
  const char* name;
  const char* text;
};

// Each of the nine commands in main's table has an entry here. A command without one would fall
// through to ParseArgs, which refuses --help as an unknown option.
const CommandHelp kHelp[] = {
    {"create",
     "usage: rmutil create FILE SPEC.xdf [--replace]\n"
     "Creates FILE, empty, from the creation specification SPEC.xdf (a 2-byte length N, then N bytes).\n"
     "An existing FILE is an error unless --replace is given; --replace replaces only a data file\n"
     "that nobody has open.\n"},
    {"spec",
     "usage: rmutil spec DESCRIPTION OUT.xdf\n"
     "       rmutil spec --describe SPEC.xdf\n"
     "Writes the creation specification described in the text file DESCRIPTION to OUT.xdf, or prints\n"
     "the description of SPEC.xdf. A description has one statement a line ('#' starts a comment):\n"
     "  record N                       record length, 1 to 4096 (required, once)\n"
     "  page N                         page size, a multiple of 512 (default 1024; once)\n"
     "  flags N                        file flags, kept and reported (default 0)\n"
     "  key [duplicates] [modifiable] [null]   starts the next key (key 0 first)\n"
     "  segment POSITION LENGTH [binary] [alternate] [descending]\n"
     "                                 a segment of the key above; positions count from 1\n"
     "  collating NAME [upper]         the alternate collating sequence: identity, or a-z as A-Z;\n"
     "                                 only with an alternate segment; \\xHH in NAME for a byte\n"
     "  weight BYTE WEIGHT             one byte's weight in that sequence (0 to 255, 0x.. allowed)\n"},
    {"load",
     "usage: rmutil load FILE UNLOAD|- [--owner NAME]\n"
     "Adds every record of the unload file (- for standard input) to FILE, in one transaction: on any\n"
     "error nothing is added. Each record must be as long as the file's records.\n"
     "Space: into a file without records that nobody else has open, the load builds the new file beside\n"
     "it and renames it into place, so it needs free space for the file it makes (about twice the\n"
     "unload file's size). Into a file that holds records, or that others have open, the records pass\n"
     "through the log first: allow about 4 times the unload file's size.\n"},
    {"save",
     "usage: rmutil save FILE [--key N] [--ctrl-z] [--owner NAME]\n"
     "Writes the records of FILE to standard output in unload format, in the order of key N (0 by\n"
     "default); --ctrl-z ends the output with Ctrl-Z. A key with null values leaves out the records\n"
     "whose value is null (a note on standard error says how many).\n"},
    {"stat",
     "usage: rmutil stat FILE [--owner NAME]\n"
     "Describes FILE: its layout, keys and counts; for a file on a server, the host that serves it\n"
     "and whether that host is the primary.\n"},
    {"owner",
     "usage: rmutil owner FILE NAME [--read-only-without] [--owner OLD]\n"
     "       rmutil owner FILE --clear [--owner OLD]\n"
     "Sets the owner name (1 to 8 bytes) of FILE, or clears it. With an owner name set, every open must\n"
     "give it; with --read-only-without, an open without it reads but cannot write. --owner gives the\n"
     "name the file has now.\n"},
    {"lock",
     "usage: rmutil lock FILE [--key N] (--first | --equal VALUE | --position P) [--seconds S] [--wait]\n"
     "                   [--owner NAME]\n"
     "Reads one record with a single-record lock and holds the lock for S seconds (default 30), then\n"
     "exits. Prints \"locked POSITION\" once the lock is held. --wait waits for another process's lock\n"
     "instead of failing. VALUE is the key value as text; \\xHH stands for a byte, \\\\ for a backslash;\n"
     "it is filled with NUL bytes to the key's length.\n"},
    {"check",
     "usage: rmutil check FILE [--owner NAME]\n"
     "Checks FILE: the storage itself, each record's length, each key against its record, and the\n"
     "counts. Prints each fault found; exits 0 only when there is none. Names the temporary files\n"
     "(FILE.new-PID-N, FILE.load-PID-N) of creates and loads that did not finish; the next create\n"
     "or load of FILE removes those.\n"},
    {"copy",
     "usage: rmutil copy SOURCE TARGET [--replace] [--owner NAME]\n"
     "Creates TARGET with the creation specification of SOURCE and copies every record into it with\n"
     "its position, then the next position and the owner name, in one transaction. Either file may\n"
     "be a SQLite file or a file on a server (the directory's recmgr.conf decides). An existing TARGET\n"
     "is an error unless --replace is given. --owner gives SOURCE's owner name.\n"},
};

// Progress of a long command on standard error when that is a terminal:
// records done, their rate and the time left; nothing otherwise.
class Progress {
 public:
  // The line is drawn only when fd 2 is a terminal, so redirected stderr gets no carriage returns
  // or escape codes; start_ is the base for the rate and the time left.
  Progress(std::string what, uint64_t total) : what_(std::move(what)), total_(total), on_(isatty(2) == 1) {
    start_ = Now();
  }
  // Ends the line rewritten in place, but only if one was drawn, so later messages start on their
  // own line.
  ~Progress() {
    if (on_ && shown_) std::fputc('\n', stderr);
  }
  // `fraction` (0 to 1) stands in for done/total when the total is unknown.
  void Update(uint64_t done, double fraction = -1, bool last = false) {
    // Updates are cheap to call often. A redraw happens at most every 0.2 s unless `last` is set.
    // A known total gives done/total as the fraction, and the time left is elapsed/fraction -
    // elapsed: 10 s elapsed at 0.25 gives 40 - 10 = 30 s left.
    if (!on_) return;
    const double now = Now();
    if (shown_ && now - last_ < 0.2 && !last) return;
    last_ = now;
    shown_ = true;
    const double elapsed = now - start_;
    const double rate = elapsed > 0 ? done / elapsed : 0;
    if (fraction < 0 && total_ > 0) fraction = static_cast<double>(done) / total_;
    char line[160];
    // Each piece appends at offset n within the 160-byte line. The leading \r returns to the start
    // of the previous line, and the trailing \x1b[K clears whatever remains of a longer earlier
    // line.
    int n = std::snprintf(line, sizeof line, "\rrmutil: %s: %llu records", what_.c_str(),
                          static_cast<unsigned long long>(done));
    if (total_ > 0)
      n += std::snprintf(line + n, sizeof line - n, " of %llu", static_cast<unsigned long long>(total_));
    n += std::snprintf(line + n, sizeof line - n, ", %.0f a second", rate);
    // The estimate is left out at 0 and 1, before any time has passed, and on the final line.
    if (fraction > 0 && fraction < 1 && elapsed > 0 && !last)
      n += std::snprintf(line + n, sizeof line - n, ", about %.0f s left", elapsed / fraction - elapsed);
    std::fprintf(stderr, "%s\x1b[K", line);
    std::fflush(stderr);
  }
  // The final count, shown whatever the time since the last one.
  void Done(uint64_t done) { Update(done, 1, true); }

 private:
  // Monotonic clock, so changes to the wall clock cannot make the rate or estimate jump or go
  // negative.
  static double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  }
  std::string what_;
  uint64_t total_;
  bool on_;
  bool shown_ = false;
  // last_ is when the line was last drawn; it drives the 0.2 s throttle.
  double start_ = 0, last_ = 0;
};

// The records of an unload stream, with the progress of the load.
class CountingSource : public recmgr::RecordSource {
 public:
  // Only a regular file has a size to measure against. A pipe or standard input leaves size_ at 0,
  // and the progress then shows counts and rate only.
  CountingSource(recmgr::RecordSource& inner, std::FILE* in, Progress& progress)
      : inner_(inner), in_(in), progress_(progress) {
    struct stat st {};
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<double>(st.st_size);
  }
  // The stop flag is checked before pulling a record, so no new record is read once a stop is
  // asked, and again after, so a stop during the read still ends the stream. Either way
  // "interrupted" is reported as a fault and the stream ends.
  bool Next(std::string& record, std::string& fault) override {
    const bool more = !rmutil::StopAsked() && inner_.Next(record, fault);
    if (rmutil::StopAsked()) {
      fault = "interrupted";
      return false;
    }
    // Every 1024th record updates progress, with the fraction taken from how far the stream has
    // read: 5 MB into a 20 MB unload gives 0.25.
    if (more && ++done_ % 1024 == 0) {
      const long at = size_ > 0 ? std::ftell(in_) : -1;
      progress_.Update(done_, at > 0 ? at / size_ : -1);
    }
    return more;
  }

 private:
  recmgr::RecordSource& inner_;
  std::FILE* in_;
  Progress& progress_;
  double size_ = 0;
  uint64_t done_ = 0;
};

// Prints "rmutil: WHAT: fault" and returns kFailed, so a command can end with `return Fail(...)`.
int Fail(const std::string& file, const std::string& fault) {
  std::fprintf(stderr, "rmutil: %s: %s\n", file.c_str(), fault.c_str());
  return kFailed;
}

// Builds e.g. "after 12 records: <status text> (status 4)". A non-empty `what` is prefixed to the
// message, and any reason the engine or the directory's setting gives is appended.
int FailStatus(const std::string& file, int16_t status, const std::string& what = {}) {
  std::string text =
      (what.empty() ? "" : what + ": ") + StatusText(status) + " (status " + std::to_string(status) + ")";
  // A fault of the directory's setting says which; a server that refused
  // says why.
  std::string why;
  // For access denied the directory setting's fault is asked first; otherwise, or if it has none,
  // the engine's last fault reason is used.
  if (status == RM_ACCESS_DENIED) why = recmgr::Locate(file).fault;
  if (why.empty()) why = recmgr::LastFaultReason();
  if (!why.empty()) text += ": " + why;
  return Fail(file, text);
}

// Returns kUsage and points the user to --help.
int Usage(const std::string& message) {
  std::fprintf(stderr, "rmutil: %s\n(rmutil --help for usage)\n", message.c_str());
  return kUsage;
}

// Arguments split into positional ones and --options (with their values).
struct Args {
  // Both vectors keep command-line order, with repeats kept; Has and Get look at the first
  // occurrence only.
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool Has(const std::string& name) const {
    for (const auto& o : options)
      if (o.first == name) return true;
    return false;
  }
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    for (const auto& o : options)
      if (o.first == name) return o.second;
    return fallback;
  }
};

// argv[1] is the command, so parsing starts at argv[2]. Anything longer than two characters that
// starts with "--" must be listed in `valued` or `flags`; "--" alone and "-x" forms are
// positional. A valued option takes the next argument whatever it looks like: `save f --key 2`
// gives positional {f} and options {(--key, 2)}.
bool ParseArgs(int argc, char** argv, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags, Args& args, std::string& error) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      bool known = false;
      for (const std::string& v : valued)
        if (a == v) {
          if (i + 1 >= argc) {
            error = a + " needs a value";
            return false;
          }
          args.options.emplace_back(a, argv[++i]);
          known = true;
        }
      for (const std::string& f : flags)
        if (a == f) {
          args.options.emplace_back(a, "");
          known = true;
        }
      if (!known) {
        error = "unknown option " + a;
        return false;
      }
    } else {
      args.positional.push_back(a);
    }
  }
  return true;
}

// The whole file as bytes. False only if it cannot be opened or the read fails; an empty file
// gives true with empty bytes.
bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return !in.bad();
}

// A whole decimal number, or false.
bool ToLong(const std::string& text, long& value) {
  // The whole text must be consumed, so "12x" and "" are refused. Signs are accepted, so callers
  // check ranges themselves.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

// Text for errno as it stands now, so it must be called right after the failing operation, before
// anything else can change errno.
std::string Errno() { return std::strerror(errno); }

// An open data file, closed at the end of the command.
class OpenFile {
 public:
  // Closes only after a successful Open, so each command's early returns close whatever they
  // opened.
  ~OpenFile() {
    if (open_) {
      uint32_t n = 0;
      RecordManagerCall(RM_CLOSE, block_, nullptr, &n, nullptr, 0, 0);
    }
  }
  // The owner is copied into a zeroed 16-byte buffer, with the data length counting its NUL. A
  // path longer than 255 bytes cannot be given in the one-byte key length, so it is answered as
  // not found without calling the engine.
  int16_t Open(const std::string& path, const std::string& owner, int8_t mode) {
    char name[16] = {};
    std::memcpy(name, owner.data(), owner.size() < 9 ? owner.size() : 9);
    uint32_t n = static_cast<uint32_t>(owner.size() + 1);
    std::string key = path;
    if (key.size() > 255) return RM_FILE_NOT_FOUND;
    const int16_t s =
        RecordManagerCall(RM_OPEN, block_, name, &n, key.data(), static_cast<uint8_t>(key.size()), mode);
    open_ = s == RM_OK;
    return s;
  }
  // Decodes the Stat answer. The spec comes from the n bytes returned, the record count from
  // header offset 6, and each key's distinct count from offset 6 of its first segment, before
  // stepping over all of that key's segments. With keys of 2 and 1 segments, key 1's count is at
  // kFileSpecSize + 2*kSegmentSpecSize + 6.
  int16_t Stat(recmgr::FileSpec& spec, uint32_t& records, std::vector<uint32_t>& distinct) {
    std::string data(8192, '\0');
    std::string key(255, ' ');
    uint32_t n = static_cast<uint32_t>(data.size());
    int16_t s = RecordManagerCall(RM_STAT, block_, data.data(), &n, key.data(), 255, 0);
    if (s != RM_OK) return s;
    size_t used = 0;
    s = recmgr::ParseFileSpec(reinterpret_cast<const uint8_t*>(data.data()), n, spec, used);
    if (s != RM_OK) return s;
    // Little-endian 32-bit read, from the highest byte down.
    auto le32 = [&](size_t at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
      return v;
    };
    records = le32(6);
    distinct.clear();
    size_t at = recmgr::kFileSpecSize;
    for (const recmgr::Key& k : spec.keys) {
      distinct.push_back(le32(at + 6));
      at += k.segments.size() * recmgr::kSegmentSpecSize;
    }
    return RM_OK;
  }
  // The position block, for commands that call the engine directly on this open; it carries the
  // current position between calls.
  void* block() { return block_; }

 private:
  uint8_t block_[RM_POSITION_BLOCK_SIZE] = {};
  bool open_ = false;
};

// The .xdf is a 2-byte little-endian length N followed by N bytes; anything after them is ignored.
int CmdCreate(const Args& a) {
  if (a.positional.size() != 2) return Usage("create takes FILE and SPEC.xdf");
  const std::string& file = a.positional[0];
  const std::string& xdf = a.positional[1];
  std::string bytes;
  if (!ReadFile(xdf, bytes)) return Fail(xdf, "cannot read: " + Errno());
  if (bytes.size() < 2) return Fail(xdf, "too short for a creation specification");
  // Read as signed 16-bit, so a prefix of 0x8000 or more comes out negative and is refused with
  // zero by the check below.
  const int16_t n =
      static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
  if (n <= 0 || n > 1536) return Fail(xdf, "specification length " + std::to_string(n) + " is not 1 to 1536");
  if (bytes.size() < static_cast<size_t>(n) + 2)
    return Fail(xdf,
                "holds " + std::to_string(bytes.size() - 2) + " bytes, its length says " + std::to_string(n));
  std::string buffer = bytes.substr(2, n);
  // The buffer handed over is 1536 bytes, blank-padded, while `length` still reports only the n
  // bytes of the specification.
  buffer.resize(1536, ' ');
  uint32_t length = static_cast<uint32_t>(n);
  std::string key = file;
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  if (key.size() > 255) return Fail(file, "path longer than 255 bytes");
  // Key number 0 allows replacing an existing file; -1 makes an existing file an error.
  const int16_t s = RecordManagerCall(RM_CREATE, block, buffer.data(), &length, key.data(),
                                      static_cast<uint8_t>(key.size()), a.Has("--replace") ? 0 : -1);
  // Statuses 24 to 29 are faults in the specification itself, so the message names the .xdf; other
  // statuses name only the data file.
  if (s != RM_OK) return FailStatus(file, s, s >= RM_BAD_PAGE_SIZE && s <= RM_BAD_KEY_LENGTH ? xdf : "");
  return 0;
}

// With --describe, reads an .xdf the way CmdCreate does and prints its description; without it,
// turns a text description into an .xdf.
int CmdSpec(const Args& a) {
  if (a.Has("--describe")) {
    if (a.positional.size() != 1) return Usage("spec --describe takes SPEC.xdf");
    const std::string& xdf = a.positional[0];
    std::string bytes;
    if (!ReadFile(xdf, bytes)) return Fail(xdf, "cannot read: " + Errno());
    if (bytes.size() < 2) return Fail(xdf, "too short for a creation specification");
    const int16_t n =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
    if (n <= 0 || n > 1536 || bytes.size() < static_cast<size_t>(n) + 2)
      return Fail(xdf, "length prefix " + std::to_string(n) + " does not fit the file");
    recmgr::FileSpec spec;
    size_t used = 0;
    const int16_t s =
        recmgr::ParseFileSpec(reinterpret_cast<const uint8_t*>(bytes.data() + 2), n, spec, used);
    if (s != RM_OK) return FailStatus(xdf, s);
    std::fputs(recmgr::DescribeSpec(spec).c_str(), stdout);
    // After the description, reports on the bytes of the N that the parse did not use.
    std::fputs(recmgr::DescribeUnusedBytes(reinterpret_cast<const uint8_t*>(bytes.data() + 2), n, spec, used)
                   .c_str(),
               stdout);
    return 0;
  }
  if (a.positional.size() != 2) return Usage("spec takes DESCRIPTION and OUT.xdf");
  const std::string& desc = a.positional[0];
  const std::string& out = a.positional[1];
  std::string text, bytes, error;
  if (!ReadFile(desc, text)) return Fail(desc, "cannot read: " + Errno());
  if (!recmgr::ParseSpecText(text, bytes, error)) return Fail(desc, error);
  // Prefixed with the 2-byte little-endian length that CmdCreate and --describe expect.
  std::string file(2, '\0');
  file[0] = static_cast<char>(bytes.size() & 0xFF);
  file[1] = static_cast<char>(bytes.size() >> 8);
  file += bytes;
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  // Any failure to open, write or flush gives the error; the output is truncated first.
  if (!o || !(o << file) || !o.flush()) return Fail(out, "cannot write: " + Errno());
  return 0;
}

int CmdLoad(const Args& a) {
  if (a.positional.size() != 2) return Usage("load takes FILE and UNLOAD");
  const std::string& file = a.positional[0];
  const std::string& unload = a.positional[1];
  // Standard input is switched to binary before any read, so record bytes pass through unchanged.
  if (unload == "-") rmutil::BinaryStandardStreams();
  std::FILE* in = unload == "-" ? stdin : std::fopen(unload.c_str(), "rb");
  if (!in) return Fail(unload, "cannot read: " + Errno());
  OpenFile f;
  int16_t s = f.Open(file, a.Get("--owner"), RM_MODE_NORMAL);
  if (s != RM_OK) {
    // The unload stream is closed on this path too, but standard input is never closed.
    if (in != stdin) std::fclose(in);
    return FailStatus(file, s);
  }
  recmgr::UnloadReader reader(in);
  // Total 0, because the record count of an unload is unknown until it is read; CountingSource
  // supplies the fraction instead.
  Progress progress("load", 0);
  CountingSource counted(reader, in, progress);
  recmgr::LoadOutcome out;
  {
    // The stop handling is scoped to the load itself; it ends before any message is printed.
    rmutil::StopSignals stoppable(fileno(in));
    out = recmgr::BulkLoad(f.block(), counted);
  }
  if (out.status == RM_OK && out.fault.empty()) progress.Done(out.records);
  // Taken before fclose, since the stream cannot be queried once closed.
  const bool readError = std::ferror(in);
  if (in != stdin) std::fclose(in);
  // Messages are checked in order: interruption first, then a read error, then the engine's fault
  // or status.
  if (rmutil::StopAsked() && !(out.status == RM_OK && out.fault.empty()))
    return Fail(file, "interrupted; nothing loaded");
  if (readError) return Fail(unload, "read error; nothing loaded");
  std::string nothing = "nothing loaded";
  if (out.onServer) {
    if (out.status == RM_DISK_FULL)
      nothing +=
          "; the server's disk is full: free space there (the load needs about twice the unload "
          "file's size, its log as much again) and load again";
    // Added whenever a server load has failed and did not reclaim its space, whatever the status.
    if (!out.reclaimed) nothing += "; to give back the space the load took, run VACUUM on the server";
  } else if (out.status == RM_DISK_FULL && out.throughLog) {
    // The load went through the log: the records once in it and once in
    // the file, each about twice the unload's size.
    nothing +=
        "; a load into a file that holds records, or that others have open, passes through the log and "
        "may need free space of about 4 times the unload file";
    struct stat st {};
    // Only a named file has a size to estimate from. The estimate is 4 times its size, rounded up
    // to whole MiB: a 300 KiB unload gives (1228800 + 1048575) >> 20 = 2 MB.
    if (unload != "-" && ::stat(unload.c_str(), &st) == 0)
      nothing +=
          " (" + std::to_string((4 * static_cast<uint64_t>(st.st_size) + (1 << 20) - 1) >> 20) + " MB)";
  }
  if (!out.fault.empty()) {
    // A fault with an OK status lies in the unload text, so the unload is named; otherwise the
    // data file is.
    const bool inSource = out.status == RM_OK;
    return Fail(
        inSource ? unload : file,
        out.fault + (out.status ? " (status " + std::to_string(out.status) + ")" : "") + "; " + nothing);
  }
  if (out.status != RM_OK) return FailStatus(file, out.status, nothing);
  return 0;
}

// Output is binary, and records come in key order along `--key`, 0 to 127.
int CmdSave(const Args& a) {
  if (a.positional.size() != 1) return Usage("save takes FILE");
  rmutil::BinaryStandardStreams();
  const std::string& file = a.positional[0];
  long key = 0;
  if (a.Has("--key") && (!ToLong(a.Get("--key"), key) || key < 0 || key > 127))
    return Usage("--key takes a key number");
  OpenFile f;
  int16_t s = f.Open(file, a.Get("--owner"), RM_MODE_READ_ONLY);
  if (s != RM_OK) return FailStatus(file, s);
  recmgr::FileSpec spec;
  uint32_t records = 0;
  std::vector<uint32_t> distinct;
  // Stat gives the record length for the buffer, the key count for the check below, and the record
  // count for progress and for the null-value note.
  if ((s = f.Stat(spec, records, distinct)) != RM_OK) return FailStatus(file, s);
  if (static_cast<size_t>(key) >= spec.keys.size())
    return Fail(file,
                "no key " + std::to_string(key) + " (the file has " + std::to_string(spec.keys.size()) + ")");
  std::vector<char> data(spec.recordLength);
  char keyBuffer[256];
  std::string out;
  out.reserve(1 << 20);
  uint64_t saved = 0;
  Progress progress("save", records);
  for (uint16_t op = RM_GET_FIRST;; op = RM_GET_NEXT) {
    uint32_t n = spec.recordLength;
    // Key length 0 with the key number: the engine walks key `key` from its first entry; the data
    // buffer is exactly one record long.
    s = RecordManagerCall(op, f.block(), data.data(), &n, keyBuffer, 0, static_cast<int8_t>(key));
    if (s == RM_END_OF_FILE) break;
    if (s != RM_OK) return FailStatus(file, s, "after " + std::to_string(saved) + " records");
    recmgr::AppendUnloadRecord(out, data.data(), n);
    if (++saved % 1024 == 0) progress.Update(saved);
    // Output is written in chunks of about 1 MiB, so memory stays bounded on large files.
    if (out.size() >= (1 << 20)) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        return Fail("standard output", Errno());
      out.clear();
    }
  }
  progress.Done(saved);
  if (a.Has("--ctrl-z")) out += '\x1A';
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return Fail("standard output", Errno());
  // A nullable key skips records whose value is null, so fewer saved than counted is reported as
  // that. The records > saved test keeps the difference from wrapping around.
  if (saved != records)
    std::fprintf(stderr, "rmutil: %s: key %ld leaves out %llu records with a null value\n", file.c_str(), key,
                 static_cast<unsigned long long>(records > saved ? records - saved : 0));
  return 0;
}

int CmdStat(const Args& a) {
  if (a.positional.size() != 1) return Usage("stat takes FILE");
  const std::string& file = a.positional[0];
  OpenFile f;
  int16_t s = f.Open(file, a.Get("--owner"), RM_MODE_READ_ONLY);
  if (s != RM_OK) return FailStatus(file, s);
  recmgr::FileSpec spec;
  uint32_t records = 0;
  std::vector<uint32_t> distinct;
  if ((s = f.Stat(spec, records, distinct)) != RM_OK) return FailStatus(file, s);
  bool hasOwner = false;
  int ownerMode = 0;
  // ownerMode 1 means opens without the name are read-only; any other mode with an owner set means
  // every open needs the name.
  recmgr::OwnerState(f.block(), hasOwner, ownerMode);
  std::printf("File: %s\n", file.c_str());
  // Where the office's files are served from: the host the connection
  // reached, and whether it is the primary.
  if (const recmgr::Where w = recmgr::Locate(file); w.server) {
    // Only for a file the directory's setting places on a server; its link reports the host
    // reached and whether it is the primary.
    std::string host;
    bool primary = false;
    if ((s = recmgr::pg::FindLink(w)->Describe(host, primary)) != RM_OK) return FailStatus(file, s);
    std::printf("Server: %s, %s\n", host.c_str(), primary ? "primary" : "not the primary (read-only)");
  }
  std::printf("Record length: %u\nPage size: %u\nFile flags: 0x%04X\nRecords: %u\n", spec.recordLength,
              spec.pageSize, spec.fileFlags, records);
  std::printf("Owner name: %s\n", !hasOwner        ? "none"
                                  : ownerMode == 1 ? "set (opens without it are read-only)"
                                                   : "set (needed for every open)");
  for (size_t k = 0; k < spec.keys.size(); ++k) {
    const recmgr::Key& key = spec.keys[k];
    // distinct was filled with one entry per key by Stat, so indexing it by k stays in range.
    std::printf("Key %zu: %zu bytes, %s, %s%s, %u distinct values\n", k, key.length,
                key.duplicates ? "duplicates" : "unique", key.modifiable ? "modifiable" : "not modifiable",
                key.nullable ? ", null values left out" : "", distinct[k]);
    for (const recmgr::Segment& seg : key.segments)
      std::printf("  segment: position %u, length %u%s%s%s\n", seg.position, seg.length,
                  seg.flags & recmgr::kSegBinary ? ", unsigned binary" : "",
                  seg.flags & recmgr::kSegAlternate ? ", alternate collating sequence" : "",
                  seg.flags & recmgr::kSegDescending ? ", descending" : "");
  }
  if (spec.hasCollating) {
    std::string name = spec.collatingName;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    std::printf("Collating sequence: %s\n", name.c_str());
  }
  return 0;
}

int CmdOwner(const Args& a) {
  const bool clear = a.Has("--clear");
  // --clear takes FILE alone; setting takes FILE and NAME. --owner gives the name the file has
  // now, so the open is allowed.
  if (a.positional.size() != (clear ? 1u : 2u)) return Usage("owner takes FILE and NAME, or FILE --clear");
  const std::string& file = a.positional[0];
  OpenFile f;
  int16_t s = f.Open(file, a.Get("--owner"), RM_MODE_NORMAL);
  if (s != RM_OK) return FailStatus(file, s);
  if (clear) {
    uint32_t n = 0;
    s = RecordManagerCall(RM_CLEAR_OWNER, f.block(), nullptr, &n, nullptr, 0, 0);
  } else {
    const std::string& name = a.positional[1];
    if (name.empty() || name.size() > 8) return Fail(file, "an owner name has 1 to 8 bytes");
    char data[16] = {};
    std::memcpy(data, name.data(), name.size());
    uint32_t n = static_cast<uint32_t>(name.size() + 1);
    // The new name goes in both buffers, with its length as the key length; key number 1 makes
    // opens without it read-only, 0 makes it needed for every open.
    s = RecordManagerCall(RM_SET_OWNER, f.block(), data, &n, data, static_cast<uint8_t>(name.size()),
                          a.Has("--read-only-without") ? 1 : 0);
  }
  if (s != RM_OK) return FailStatus(file, s);
  return 0;
}

bool DecodeValue(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The i + 3 < size test needs both hex digits present before they are looked at.
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

int CmdLock(const Args& a) {
  if (a.positional.size() != 1) return Usage("lock takes FILE");
  const std::string& file = a.positional[0];
  // Exactly one of the three ways of finding the record must be given.
  const int ways = a.Has("--first") + a.Has("--equal") + a.Has("--position");
  if (ways != 1) return Usage("lock takes one of --first, --equal VALUE, --position P");
  long key = 0;
  if (!ToLong(a.Get("--key", "0"), key) || key < 0 || key > 127) return Usage("--key takes a key number");
  const std::string secondsText = a.Get("--seconds", "30");
  char* end = nullptr;
  const double seconds = std::strtod(secondsText.c_str(), &end);
  // Fractions are allowed, from 0 up to a day.
  if (secondsText.empty() || *end != '\0' || seconds < 0 || seconds > 86400)
    return Usage("--seconds takes a number of seconds");
  OpenFile f;
  int16_t s = f.Open(file, a.Get("--owner"), RM_MODE_NORMAL);
  if (s != RM_OK) return FailStatus(file, s);
  // The bias is added to the read operation: 100 waits for another process's lock, 200 fails at
  // once.
  const uint16_t bias = a.Has("--wait") ? RM_LOCK_WAIT : RM_LOCK_NOWAIT;
  std::vector<char> data(8192);
  char keyBuffer[256] = {};
  uint32_t n = static_cast<uint32_t>(data.size());
  if (a.Has("--position")) {
    long p = 0;
    if (!ToLong(a.Get("--position"), p) || p <= 0 || p > 0x7FFFFFFF)
      return Usage("--position takes a record position");
    const int32_t position = static_cast<int32_t>(p);
    // --position passes the record position in the first 4 bytes of the data buffer.
    std::memcpy(data.data(), &position, 4);
    s = RecordManagerCall(RM_GET_DIRECT + bias, f.block(), data.data(), &n, keyBuffer, 0,
                          static_cast<int8_t>(key));
  } else if (a.Has("--first")) {
    s = RecordManagerCall(RM_GET_FIRST + bias, f.block(), data.data(), &n, keyBuffer, 0,
                          static_cast<int8_t>(key));
  } else {
    std::string value;
    if (!DecodeValue(a.Get("--equal"), value) || value.size() > 255) return Usage("--equal: a bad \\ escape");
    // The key buffer is zeroed beforehand, so a short value is filled with NUL bytes up to the
    // key's length.
    std::memcpy(keyBuffer, value.data(), value.size());
    s = RecordManagerCall(RM_GET_EQUAL + bias, f.block(), data.data(), &n, keyBuffer, 0,
                          static_cast<int8_t>(key));
  }
  // A record longer than the 8192-byte buffer answers RM_DATA_BUFFER_TOO_SHORT, which the command
  // treats as success along with OK.
  if (s != RM_OK && s != RM_DATA_BUFFER_TOO_SHORT) return FailStatus(file, s);
  uint8_t pos[8] = {};
  uint32_t pn = sizeof pos;
  // Asks for the locked record's position, returned in the first 4 bytes of pos.
  RecordManagerCall(RM_GET_POSITION, f.block(), pos, &pn, keyBuffer, 0, 0);
  int32_t position;
  std::memcpy(&position, pos, 4);
  std::printf("locked %d\n", position);
  // Flushed at once, so a process waiting on this output sees "locked" while the lock is still
  // held.
  std::fflush(stdout);
  const long long micros = static_cast<long long>(seconds * 1e6);
  // Sleeps in steps of at most one second: 2.5 s gives 1 s, 1 s, then 0.5 s. All that time the
  // file stays open.
  for (long long left = micros; left > 0; left -= 1000000)
    usleep(static_cast<useconds_t>(left > 1000000 ? 1000000 : left));
  return 0;
}

// Names the temporary files of creates and loads of `file` that did not
// finish.
void NameWorkCopies(const std::string& file) {
  // A work copy whose process is alive is a create or load in progress; the others were left
  // behind by ones that did not finish.
  for (const recmgr::WorkCopy& l : recmgr::FindWorkCopies(file)) {
    if (l.alive)
      std::printf("%s: %s: a %s in progress (process %ld)\n", file.c_str(), l.path.c_str(), l.what, l.pid);
    else
      std::printf(
          "%s: %s: left by a %s that did not finish (process %ld has ended); the next create or "
          "load of the file removes it\n",
          file.c_str(), l.path.c_str(), l.what, l.pid);
  }
  std::fflush(stdout);
}

int CmdCheck(const Args& a) {
  if (a.positional.size() != 1) return Usage("check takes FILE");
  const std::string& file = a.positional[0];
  // Listed before the open, so they are printed even when the file cannot be opened.
  NameWorkCopies(file);
  OpenFile f;
  int16_t s = f.Open(file, a.Get("--owner"), RM_MODE_READ_ONLY);
  if (s != RM_OK) return FailStatus(file, s);
  std::vector<std::string> faults;
  recmgr::FileSpec spec;
  uint32_t records = 0;
  std::vector<uint32_t> distinct;
  // Its status is not checked; if it fails, records stays 0 and only the progress total and the
  // final count show it.
  f.Stat(spec, records, distinct);
  {
    Progress progress("check", records);
    s = recmgr::CheckFile(f.block(), faults, [&](uint64_t done) { progress.Update(done); });
    if (s == RM_OK) progress.Done(records);
  }
  if (s != RM_OK) return FailStatus(file, s);
  for (const std::string& fault : faults)
    std::fprintf(stderr, "rmutil: %s: %s\n", file.c_str(), fault.c_str());
  // Faults go to stderr and the exit is 1; only a file without faults prints the ok line.
  if (!faults.empty()) return kFailed;
  std::printf("%s: ok, %u records\n", file.c_str(), records);
  return 0;
}

int CmdCopy(const Args& a) {
  if (a.positional.size() != 2) return Usage("copy takes SOURCE and TARGET");
  const std::string& source = a.positional[0];
  const std::string& target = a.positional[1];
  // Checked before anything is opened, because Create takes the path in a one-byte key length.
  if (target.size() > 255) return Fail(target, "path longer than 255 bytes");
  OpenFile from;
  int16_t s = from.Open(source, a.Get("--owner"), RM_MODE_READ_ONLY);
  if (s != RM_OK) return FailStatus(source, s);
  std::string spec(8192, '\0');
  std::string key(255, ' ');
  uint32_t n = static_cast<uint32_t>(spec.size());
  if ((s = RecordManagerCall(RM_STAT, from.block(), spec.data(), &n, key.data(), 255, 0)) != RM_OK)
    return FailStatus(source, s);
  // Record count from header bytes 6 to 9, little-endian, used only as the progress total.
  const uint32_t records = static_cast<uint32_t>(static_cast<uint8_t>(spec[6])) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(spec[7])) << 8) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(spec[8])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(spec[9])) << 24);
  std::string path = target;
  uint8_t block[RM_POSITION_BLOCK_SIZE] = {};
  // The source's Stat answer is passed unchanged, as n bytes, as the target's Create buffer.
  uint32_t length = n;
  if ((s = RecordManagerCall(RM_CREATE, block, spec.data(), &length, path.data(),
                             static_cast<uint8_t>(path.size()), a.Has("--replace") ? 0 : -1)) != RM_OK)
    return FailStatus(target, s);
  OpenFile to;
  // Opened exclusive with no owner, since the target was just created; the source's owner reaches
  // it only through the copy.
  if ((s = to.Open(target, "", RM_MODE_EXCLUSIVE)) != RM_OK) return FailStatus(target, s);
  {
    Progress progress("copy", records);
    s = recmgr::CopyRecords(from.block(), to.block(), [&](uint64_t done) { progress.Update(done); });
    if (s == RM_OK) progress.Done(records);
  }
  if (s != RM_OK) return FailStatus(target, s, "nothing copied");
  return 0;
}

}  // namespace

// No arguments prints usage on stderr and exits 2; --help or -h first prints it on stdout and
// exits 0.
int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsageText, argc < 2 ? stderr : stdout);
    return argc < 2 ? kUsage : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("rmutil %s\n", RECINQRY_VERSION);
    return 0;
  }
  const std::string command = argv[1];
  // --help or -h anywhere after a command prints that command's help. An unknown command breaks
  // out and is then reported as unknown.
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      for (const CommandHelp& h : kHelp)
        if (command == h.name) {
          std::fputs(h.text, stdout);
          return 0;
        }
      break;
    }
  // Each command lists the options that take a value and the bare flags it accepts; ParseArgs
  // refuses any other option.
  struct Command {
    const char* name;
    int (*run)(const Args&);
    std::vector<std::string> valued, flags;
  } const commands[] = {
      {"create", CmdCreate, {}, {"--replace"}},
      {"spec", CmdSpec, {}, {"--describe"}},
      {"load", CmdLoad, {"--owner"}, {}},
      {"save", CmdSave, {"--owner", "--key"}, {"--ctrl-z"}},
      {"stat", CmdStat, {"--owner"}, {}},
      {"owner", CmdOwner, {"--owner"}, {"--clear", "--read-only-without"}},
      {"lock", CmdLock, {"--owner", "--key", "--equal", "--position", "--seconds"}, {"--first", "--wait"}},
      {"check", CmdCheck, {"--owner"}, {}},
      {"copy", CmdCopy, {"--owner"}, {"--replace"}},
  };
  for (const Command& c : commands) {
    if (command != c.name) continue;
    Args args;
    std::string error;
    if (!ParseArgs(argc, argv, c.valued, c.flags, args, error)) return Usage(command + ": " + error);
    const int code = c.run(args);
    uint8_t scratch[RM_POSITION_BLOCK_SIZE] = {};
    uint32_t n = 0;
    // Afterwards the engine drops what it keeps of this process's files, whichever way the command
    // ended.
    RecordManagerCall(RM_RESET, scratch, nullptr, &n, nullptr, 0, 0);
    // A command that failed after a stop was asked ends through EndAsStopped instead of returning
    // its code.
    if (rmutil::StopAsked() && code != 0) rmutil::EndAsStopped();
    return code;
  }
  return Usage("unknown command \"" + command + "\"");
}
