// The whole inquiry on the memory console over an installation in which one
// file is the fuzz input: the first byte picks the file, the rest is its
// content. An operator goes through the program's screens; whatever the file
// holds, the program never crashes, never writes the files it only reads,
// and never replaces a data file that is not a database.
#include <unistd.h>

#include <map>

#include "app/program.h"
#include "app_support.h"
#include "console/keyboard.h"
#include "recmgr_support.h"

namespace {

namespace fs = std::filesystem;

struct InstalledFile {
  const char* path;  // under the installation root
  bool readOnly;     // the program only reads it
};

const InstalledFile kFiles[] = {
    {"Dorv.ini", true},
    {"TERM01/Sessio.ini", true},
    {"TERM01/DorvTerm.ini", false},
    {"FORMS/RECINQRY.JPN", true},
    {"LOCALE/RECINQRY.LNG", true},
    {"AJUDA/CONSULTA.HLP", true},
    {"AJUDA/TOOLMENU.HLP", true},
    {"ddf/FinquesH.xdf", true},
    {"ddf/CobramH.xdf", true},
    {"DADES/FinquesH.dat", false},
    {"DADES/CobramH.dat", false},
    {"TERM01/WinPush.tmp", false},
    {"TERM01/WRKCALC.TMP", false},
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

struct ProcessEnded {};

fs::path& Root() {
  static fs::path root;
  return root;
}
std::map<std::string, std::string>& Originals() {
  static std::map<std::string, std::string> originals;
  return originals;
}

// The first `count` records of a demo unload file (its length in digits, a
// comma, the bytes, CR LF) into a data file.
void LoadSome(const fs::path& unload, const std::string& dataFile, size_t count) {
  fuzzsupport::DataFile file;
  if (file.Open(dataFile, RM_MODE_NORMAL) != RM_OK) std::abort();
  const std::string text = fuzzsupport::ReadAll(unload);
  char key[256];
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = text.find(',', at);
    if (comma == std::string::npos) break;
    const size_t length = std::strtoul(text.substr(at, comma - at).c_str(), nullptr, 10);
    std::string record = text.substr(comma + 1, length);
    at = comma + 1 + length + 2;
    uint32_t n = static_cast<uint32_t>(record.size());
    RecordManagerCall(RM_INSERT, file.block, record.data(), &n, key, 255, 0);
  }
}

// The installation, once: the demo's text files and creation
// specifications, and small data files holding the demo's first records.
void Install() {
  Root() = fuzzsupport::ScratchDir() / "site";
  const fs::path demo = RECINQRY_DEMO_DIR;
  fs::create_directories(Root());
  for (const char* item : {"Dorv.ini", "FORMS", "LOCALE", "AJUDA", "TERM01", "ddf"})
    fs::copy(demo / item, Root() / item, fs::copy_options::recursive);
  fs::create_directories(Root() / "DADES");
  const fs::path data = RECINQRY_DEMO_DATA;
  for (const auto& [name, count] :
       {std::pair<const char*, size_t>{"FinquesH", 60}, {"PropietH", 60}, {"CobramH", 400}}) {
    const std::string file = (Root() / "DADES" / (std::string(name) + ".dat")).string();
    const std::string xdf = fuzzsupport::ReadAll(Root() / "ddf" / (std::string(name) + ".xdf"));
    if (xdf.size() < 2 || fuzzsupport::Create(file, xdf.substr(2)) != RM_OK) std::abort();
    LoadSome(data / (std::string(name) + ".unl"), file, count);
  }
  fuzzsupport::ResetRecordManager();
  for (const InstalledFile& f : kFiles)
    if (fs::exists(Root() / f.path)) Originals()[f.path] = fuzzsupport::ReadAll(Root() / f.path);
}

// Puts every file back as it was installed and removes the work files.
void Restore() {
  for (const InstalledFile& f : kFiles) {
    const fs::path p = Root() / f.path;
    std::error_code ec;
    fs::remove(p.string() + "-wal", ec);
    fs::remove(p.string() + "-shm", ec);
    auto it = Originals().find(f.path);
    if (it == Originals().end())
      fs::remove(p, ec);
    else if (!fs::exists(p) || fuzzsupport::ReadAll(p) != it->second)
      fuzzsupport::WriteAll(p, it->second);
  }
  std::error_code ec;
  fs::remove(Root() / "TERM01" / "Browse.tmp", ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_BEGIN(data, size);
  if (size < 1) return 0;
  const InstalledFile& chosen = kFiles[data[0] % kFileCount];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const fs::path path = Root() / chosen.path;
  fuzzsupport::WriteAll(path, bytes);

  const fs::path cwd = fs::current_path();
  fuzzsupport::ResetFramework();
  const std::string wrkroot = fuzzsupport::Dir(Root()), wrktmp = fuzzsupport::Dir(Root() / "TERM01");
  platform::State().Environment = [wrkroot, wrktmp](const char* name) {
    const std::string n = name;
    return n == "WRKROOT" ? wrkroot : n == "WRKTMP" ? wrktmp : std::string();
  };
  records::State().EndProcess = [](int) { throw ProcessEnded{}; };
  fuzzsupport::StagedConsole console;
  platform::SetActiveConsole(&console);
  using namespace console;
  const std::vector<std::vector<int>> stages = {
      {'1', '2', KeyEnter},
      {KeyPgDn},
      {KeyPgUp},
      {KeyEsc},
      {KeyF1},
      {KeyPgDn},
      {KeyEsc},
      {KeyAltX},
      {'7', '+', '5', KeyEnter},
      {KeyEsc},
      {KeyAltC},
      {KeyRight},
      {KeyEsc},
      {KeyF4},
      {KeyDown},
      {KeyPgDn},
      {KeyEnter},
      {KeyEsc},
      {KeyClearField, '2', '0', KeyEnter},
      {KeyPgDn},
      {KeyEsc},
      {KeyEsc},
      {KeyEsc},
  };
  for (const auto& stage : stages) console.Stage(stage);
  try {
    app::RunProgram();
  } catch (const platform::ScriptExhausted&) {
    // the program waits for more keys than the operator types: fine
  } catch (const ProcessEnded&) {
    // a data file could not be used: the program said so and ended
  }
  platform::SetActiveConsole(nullptr);
  records::ResetDataFiles();
  fuzzsupport::ResetRecordManager();
  fuzzsupport::ResetFramework();
  fs::current_path(cwd);

  // A data file that is not a database at all is refused, never replaced.
  const bool notADatabase = bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) != 0;
  if (chosen.readOnly || (std::string_view(chosen.path).starts_with("DADES/") && notADatabase))
    FUZZ_CHECK(fuzzsupport::ReadAll(path) == bytes, std::string("the program changed ") + chosen.path);
  Restore();
  return 0;
}
