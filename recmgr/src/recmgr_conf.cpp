#include "recmgr_conf.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "recmgr.h"

namespace recmgr {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool ParseInt(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool ValidSchema(const std::string& s) {
  if (s.empty() || s.size() > 40) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return !std::isdigit(static_cast<unsigned char>(s[0]));
}

// What is wrong with a connection string, if anything. One that names a
// password is refused: passwords come from libpq's password file or service
// file, never from the installation.
std::string ConninfoFault(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  std::string fault;
  if (!options) {
    fault = "the server setting cannot be read: " + Trim(error ? error : "out of memory");
  } else {
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
        fault = "the server setting names a password; put it in the password file (~/.pgpass) instead";
    PQconninfoFree(options);
  }
  if (error) PQfreemem(error);
  return fault;
}

}  // namespace

Where Locate(const std::string& path) {
  Where w;
  w.path = path;
  for (char& c : w.path)
    if (c == '\\') c = '/';
  const size_t slash = w.path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : w.path.substr(0, slash);
  w.name = slash == std::string::npos ? w.path : w.path.substr(slash + 1);

  // The first fault found, with where it is.
  auto fault = [&w](const std::string& text) {
    if (w.fault.empty()) w.fault = text;
  };  // an empty text: no fault
  const std::string conf = dir + "/recmgr.conf";
  std::ifstream in;
  struct stat st {};
  if (::stat(conf.c_str(), &st) == 0) {
    // One that is there but cannot be read must not count as absent.
    if (S_ISREG(st.st_mode)) in.open(conf);
    if (!in.is_open()) fault("recmgr.conf cannot be read");
  }
  std::string line;
  int number = 0;
  while (in && std::getline(in, line)) {
    ++number;
    const std::string at = "recmgr.conf line " + std::to_string(number) + ": ";
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      fault(at + "not of the form name = value");
      continue;
    }
    const std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (name == "server") {
      w.conninfo = value;
      w.server = !value.empty();
    } else if (name == "schema") {
      w.schema = value;
    } else if (name == "timeout") {
      if (!ParseInt(value, 1, 600, w.timeoutSeconds)) fault(at + "timeout takes 1 to 600 seconds");
    } else if (name == "readahead_ms") {
      if (!ParseInt(value, 0, 60000, w.readAheadMs)) fault(at + "readahead_ms takes 0 to 60000");
    } else {
      fault(at + "unknown setting \"" + name + "\"");
    }
  }
  if (const char* v = std::getenv("RECMGR_SERVER"); v && *v) {
    w.conninfo = v;
    w.server = true;
  }
  if (const char* v = std::getenv("RECMGR_SCHEMA"); v && *v) w.schema = v;
  if (const char* v = std::getenv("RECMGR_TIMEOUT"); v && *v && !ParseInt(v, 1, 600, w.timeoutSeconds))
    fault("RECMGR_TIMEOUT takes 1 to 600 seconds");
  if (const char* v = std::getenv("RECMGR_READAHEAD_MS"); v && *v && !ParseInt(v, 0, 60000, w.readAheadMs))
    fault("RECMGR_READAHEAD_MS takes 0 to 60000");
  if (w.server && !ValidSchema(w.schema))
    fault("the schema \"" + w.schema + "\" is not a name of letters, digits and _ (at most 40)");
  // The server folds a name's capitals to small letters: "Mixed" would be
  // the installation "mixed", so such a name is refused rather than shared.
  if (w.server && std::any_of(w.schema.begin(), w.schema.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    fault("the schema \"" + w.schema +
          "\" has capital letters, which the server takes as small ones: write it in small letters");
  if (w.server) fault(ConninfoFault(w.conninfo));
  if (!w.fault.empty()) w.status = RM_ACCESS_DENIED;
  return w;
}

}  // namespace recmgr
