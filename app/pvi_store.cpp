/*
 * Keeps one text, the PVI search path, in two places: a value in the Wine registry and a file in
 * the program folder. MakePviStore wraps both in a read and a write function, which hold their own
 * copies of the folder and the environment lookup and look for Wine anew on each call. Reading
 * prefers the registry, writing goes to both. A call that runs reg blocks its thread until the
 * tool ends or the wait runs out.
 */
#include "app/pvi_store.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstddef>
#include <cstring>

#include "engine/plugin_command.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"
#include "platform/utf.h"

namespace miravo::app {

namespace fs = std::filesystem;

namespace {

constexpr int kRegWaitMs = 30000;  // the first use of a prefix makes it

std::optional<engine::WineSetup> FindWine(const platform::EnvironmentLookup& environment) {
  engine::WineSetup wine = engine::WineFromEnvironment(environment);
  if (wine.wine.empty()) return std::nullopt;
  return wine;
}

// Runs Wine's reg tool with `arguments` (no shell); its output, or nullopt
// when it did not run to a success.
std::optional<std::string> RunReg(const engine::WineSetup& wine, const QStringList& arguments) {
  QProcess reg;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without a prefix from the setup, WINEPREFIX stays as this process inherited it.
  if (!wine.prefix.empty()) env.insert(QStringLiteral("WINEPREFIX"), QString::fromStdString(wine.prefix));
  env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
  env.insert(QStringLiteral("WINEDLLOVERRIDES"), QString::fromLatin1(engine::kWineQuietOverrides));
  reg.setProcessEnvironment(env);
  reg.start(QString::fromStdString(wine.wine), QStringList{QStringLiteral("reg")} + arguments);
  // This is also false when the program could not be started. After a kill, the second wait gives
  // the process up to a second to end before `reg` is destroyed.
  if (!reg.waitForFinished(kRegWaitMs)) {
    reg.kill();
    reg.waitForFinished(1000);
    return std::nullopt;
  }
  // reg ends with a non-zero code when the key or value does not exist, so a query for a missing
  // value gives nullopt here too.
  if (reg.exitStatus() != QProcess::NormalExit || reg.exitCode() != 0) return std::nullopt;
  return reg.readAllStandardOutput().toStdString();
}

}  // namespace

std::optional<std::u16string> PviFromRegQuery(const std::string& output) {
  // "    PVI    REG_SZ    c:\pvi\" on a line of its own.
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a line feed ends at the end of the output.
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t name = line.find_first_not_of(" \t");
    if (name != std::string::npos && line.compare(name, 3, "PVI") == 0) {
      const size_t type = line.find("REG_SZ", name + 3);
      // REG_SZ must be the first thing after the name, which rejects longer names such as "PVIX".
      // In the sample line the name is at 4, the type at 11 and the value at 21, giving "c:\pvi\".
      if (type != std::string::npos && line.find_first_not_of(" \t", name + 3) == type) {
        const size_t value = line.find_first_not_of(" \t", type + 6);
        // A value that exists but is empty gives an empty text, not nullopt.
        std::u16string text =
            value == std::string::npos ? std::u16string() : platform::Utf8ToUtf16KeepingBytes(line.substr(value));
        if (text.size() > kPviMaxUnits) text.resize(kPviMaxUnits);
        return text;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::u16string> ReadPviFile(const fs::path& programFolder) {
  // A UTF-16 unit takes at most three bytes in UTF-8, so a limit of 80000 bytes holds a text of
  // 20000 units and its line end.
  const auto bytes = platform::ReadRegularFile(programFolder / kPviFileName, kPviMaxUnits * 4);
  if (!bytes) return std::nullopt;
  std::u16string text = platform::Utf8ToUtf16KeepingBytes(std::string(bytes->begin(), bytes->end()));
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  if (text.size() > kPviMaxUnits) text.resize(kPviMaxUnits);
  return text;
}

ui::PviStore MakePviStore(const fs::path& programFolder, const platform::EnvironmentLookup& environment) {
  ui::PviStore store;
  store.read = [programFolder, environment]() -> std::optional<std::u16string> {
    if (const std::optional<engine::WineSetup> wine = FindWine(environment)) {
      const auto output = RunReg(*wine, {QStringLiteral("query"), QString::fromLatin1(kPviKey),
                                         QStringLiteral("/v"), QStringLiteral("PVI")});
      // Once the query has succeeded its answer stands, even nullopt; the file is read only when
      // there is no Wine or reg failed.
      if (output) return PviFromRegQuery(*output);
    }
    return ReadPviFile(programFolder);
  };
  store.write = [programFolder, environment](const std::u16string& text) {
    const std::string utf8 = platform::Utf16ToUtf8(text);
    const bool file = platform::ReplaceFileContents(
        programFolder / kPviFileName, std::as_bytes(std::span<const char>(utf8.data(), utf8.size())));
    // Having no Wine counts as success. The registry is tried even if the file could not be
    // written, and /f lets reg replace an existing value without asking.
    bool registry = true;
    if (const std::optional<engine::WineSetup> wine = FindWine(environment)) {
      // Each argument reaches reg as it is: no shell reads the text.
      registry = RunReg(*wine, {QStringLiteral("add"), QString::fromLatin1(kPviKey), QStringLiteral("/v"),
                                QStringLiteral("PVI"), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
                                QStringLiteral("/d"), QString::fromStdString(utf8), QStringLiteral("/f")})
                     .has_value();
    }
    return file && registry;
  };
  return store;
}

}  // namespace miravo::app
