#include "recmgr_conf.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "os.h"
#include "recmgr.h"
#include "recmgr_settings.h"

namespace recmgr {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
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

  // Every fault found, with where it is and whose files it refuses; the
  // first that counts for this directory's files is answered.
  using For = SettingRow::For;
  std::vector<std::pair<For, std::string>> faults;
  auto fault = [&faults](For counts, const std::string& text) {
    if (!text.empty()) faults.emplace_back(counts, text);
  };
  // A setting's value, from recmgr.conf or the environment, into its field
  // of Where; a process-wide one only checked here, and read where it counts.
  auto take = [&](const SettingRow& row, const std::string& value, const std::string& source) {
    std::string why;
    int scratch = 0;
    if (row.words)
      w.*row.words = value;
    else if (!ParseSetting(row, value, source, row.number ? w.*row.number : scratch, why))
      fault(row.counts, why);
  };
  for (const SettingRow& row : kSettingRows)
    if (row.words)
      w.*row.words = row.textFallback;
    else if (row.number)
      w.*row.number = row.fallback;

  const std::string conf = dir + "/recmgr.conf";
  std::ifstream in;
  if (os::FileFacts facts; os::Facts(conf, facts) == os::Error::None) {
    // One that is there but cannot be read must not count as absent.
    if (facts.regular) in.open(os::NativePath(conf));
    if (!in.is_open()) fault(For::EveryFile, "recmgr.conf cannot be read");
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
      fault(For::EveryFile, at + "not of the form name = value");
      continue;
    }
    const std::string name = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    const SettingRow* row = nullptr;
    for (const SettingRow& r : kSettingRows)
      if (r.name && name == r.name) row = &r;
    // An unknown name may be a mistyped `server`: it refuses every file.
    if (!row)
      fault(For::EveryFile, at + "unknown setting \"" + name + "\"");
    else
      take(*row, value, at + name);
  }
  for (const SettingRow& row : kSettingRows)
    if (const char* v = std::getenv(row.variable); v && *v) take(row, v, row.variable);
  w.server = !w.conninfo.empty();
  if (w.server && !ValidSchema(w.schema))
    fault(For::ServerFiles,
          "the schema \"" + w.schema + "\" is not a name of letters, digits and _ (at most 40)");
  // The server folds a name's capitals to small letters: "Mixed" would be
  // the installation "mixed", so such a name is refused rather than shared.
  if (w.server && std::any_of(w.schema.begin(), w.schema.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    fault(For::ServerFiles, "the schema \"" + w.schema +
                                "\" has capital letters, which the server takes as small ones: write it in "
                                "small letters");
  if (w.server) fault(For::ServerFiles, ConninfoFault(w.conninfo));
  for (const auto& [counts, text] : faults)
    if (counts == For::EveryFile || (counts == For::ServerFiles) == w.server) {
      w.fault = text;
      w.status = RM_ACCESS_DENIED;
      break;
    }
  return w;
}

}  // namespace recmgr
