/*
 * Keeps typed settings in memory and stores them as one owner-only JSON file. Load fills values_
 * once at construction, getters and setters work on memory alone, and BeginSave turns the whole
 * map into text for the FileWriter, with Save waiting for the outcome. dirty_ means memory has
 * changed since the last submission, and inSync_ means the file is taken to hold what was last
 * loaded or submitted. A failed write flips both back in its callback, so the next save writes
 * again.
 */
#include "platform/storage/Prefs.h"

#include <sodium.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "platform/storage/AtomicFile.h"
#include "platform/text/Utf8.h"

namespace engine {
namespace {

using nlohmann::json;

constexpr int kFormat = 1;

std::string ToBase64(const std::string& bytes) {
  // The encoded length counts a terminating NUL: 3 bytes give 4 characters plus 1, cut back to 4
  // below.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<std::string> FromBase64(const std::string& text) {
  // Decoded data is never longer than its text (4 characters give at most 3 bytes), so this buffer
  // is large enough. With no end pointer passed, text left over after the base64 is an error too.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// JSON holds only UTF-8; other bytes go in a base64 field so nothing is lost or mangled.
void PutText(json& entry, const std::string& name, const std::string& text) {
  if (IsValidUtf8(text))
    entry[name] = text;
  else
    entry[name + "_base64"] = ToBase64(text);
}

std::string GetText(const json& entry, const std::string& name) {
  // Reads what PutText wrote under either name, the plain field first. Throwing when neither is
  // usable makes Load reject the file.
  if (auto plain = entry.find(name); plain != entry.end() && plain->is_string()) return plain->get<std::string>();
  if (auto coded = entry.find(name + "_base64"); coded != entry.end() && coded->is_string())
    if (auto bytes = FromBase64(coded->get<std::string>())) return *bytes;
  throw std::runtime_error("entry without a readable " + name);
}

// JSON has no numbers for these, so they are written as words.
json FloatToJson(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Every float fits a double exactly, so the cast back in FloatFromJson gives the same value.
  return static_cast<double>(value);
}

float FloatFromJson(const json& value) {
  if (value.is_number()) return static_cast<float>(value.get<double>());
  if (value == "NaN") return std::numeric_limits<float>::quiet_NaN();
  if (value == "Infinity") return std::numeric_limits<float>::infinity();
  if (value == "-Infinity") return -std::numeric_limits<float>::infinity();
  throw std::runtime_error("float entry without a number");
}

}  // namespace

// A null writer makes the store create its own. A writer passed in must outlive the store, whose
// destructor still uses it. writer_ is set from ownWriter_, so ownWriter_ has to be declared
// before it in the class.
Prefs::Prefs(std::filesystem::path file, WarningSink warn, FileWriter* writer)
    : file_(std::move(file)),
      warn_(std::move(warn)),
      ownWriter_(writer ? nullptr : std::make_unique<FileWriter>()),
      writer_(writer ? writer : ownWriter_.get()) {
  Load();
}

// Pending callbacks hold a pointer to this store, so the writer must hand them over before the
// members go away. With a shared writer this also waits for the writes of its other users.
Prefs::~Prefs() {
  try {
    if (dirty_) BeginSave();
    // What is on its way is finished while this store can still hear how it went.
    writer_->Finish();
  } catch (...) {
    // Nothing may leave a destructor; the save has already said what went wrong where it could.
  }
}

void Prefs::Warn(const std::string& text) const {
  if (warn_) warn_(text);
}

void Prefs::Load() {
  std::error_code ec;
  // The link itself is looked at, not its target: a missing file is a normal first run and gives
  // no warning, while a link to nothing goes on to be reported as unreadable.
  const auto status = std::filesystem::symlink_status(file_, ec);
  if (status.type() == std::filesystem::file_type::not_found) return;
  try {
    const std::optional<std::string> bytes = ReadFileBytes(file_);
    if (!bytes) throw std::runtime_error("cannot read " + file_.string() + " (missing, or not a regular file)");
    json root;
    try {
      root = json::parse(*bytes);
    } catch (const json::parse_error& e) {
      // The parser's own message quotes the text it choked on; keep stored values out of logs.
      throw std::runtime_error("not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
    // A missing format reads as 0, which never equals kFormat, so such a file is refused as well.
    if (!root.is_object() || root.value("format", 0) != kFormat) throw std::runtime_error("unknown layout");
    const auto entries = root.find("entries");
    if (entries == root.end() || !entries->is_array()) throw std::runtime_error("no entries");
    // Filled aside and moved into values_ only when every entry was good: one bad entry rejects
    // the whole file, not just itself. A key that appears twice keeps its later value.
    std::map<std::string, Value> loaded;
    for (const json& entry : *entries) {
      if (!entry.is_object()) throw std::runtime_error("entry is not an object");
      const std::string key = GetText(entry, "key");
      const std::string type = entry.value("type", "");
      if (type == "string") {
        loaded[key] = GetText(entry, "value");
        continue;
      }
      const auto value = entry.find("value");
      if (value == entry.end()) throw std::runtime_error("entry without a value");
      if (type == "int") {
        if (!value->is_number_integer()) throw std::runtime_error("int entry without an integer");
        // Read wide and checked before narrowing: 3000000000 is refused instead of turning into a
        // negative int.
        const auto number = value->get<long long>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
          throw std::runtime_error("int entry out of range");
        loaded[key] = static_cast<int>(number);
      } else if (type == "float") {
        loaded[key] = FloatFromJson(*value);
      } else {
        throw std::runtime_error("entry of unknown type");
      }
    }
    values_ = std::move(loaded);
    // Set only after a full load, so a save with no changes can then skip the disk.
    inSync_ = true;
  } catch (const std::exception& e) {
    values_.clear();
    Warn(std::string("Prefs: store file unreadable, starting empty: ") + e.what());
  }
}

// A value stored under another type counts as absent, with no conversion: after SetInt("a", 1),
// GetString("a", "x") gives "x". GetInt and GetFloat follow the same rule.
std::string Prefs::GetString(const std::string& key, const std::string& fallback) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const auto* value = std::get_if<std::string>(&it->second);
  return value ? *value : fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const auto* value = std::get_if<int>(&it->second);
  return value ? *value : fallback;
}

float Prefs::GetFloat(const std::string& key, float fallback) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  const auto* value = std::get_if<float>(&it->second);
  return value ? *value : fallback;
}

// The new value replaces an old one of any type. The store is marked dirty even when the value is
// the same, so the next save writes.
void Prefs::SetString(const std::string& key, const std::string& value) {
  values_[key] = value;
  dirty_ = true;
}

void Prefs::SetInt(const std::string& key, int value) {
  values_[key] = value;
  dirty_ = true;
}

void Prefs::SetFloat(const std::string& key, float value) {
  values_[key] = value;
  dirty_ = true;
}

bool Prefs::HasKey(const std::string& key) const { return values_.contains(key); }

void Prefs::DeleteKey(const std::string& key) {
  // Deleting a key that is not there leaves the store clean, and a save after it stays free.
  if (values_.erase(key) > 0) dirty_ = true;
}

void Prefs::DeleteAll() {
  if (!values_.empty()) dirty_ = true;
  values_.clear();
}

// Blocks the calling thread until the write is through. Wait hands over whatever the writer has
// finished, so callbacks of other stores that share it may run inside this call.
bool Prefs::Save() {
  const std::shared_ptr<const WriteTicket> write = BeginSave();
  writer_->Wait(*write);
  return write->ok();
}

std::shared_ptr<const WriteTicket> Prefs::BeginSave() {
  // The file already holds exactly these values: writing them again would only cost disk syncs.
  if (inSync_ && !dirty_) return lastWrite_ && !lastWrite_->done() ? lastWrite_ : FileWriter::Completed(true);
  // Built from the whole map each time, as the file is always replaced in full. PutText keeps each
  // string valid UTF-8, which dump needs: it throws on other bytes.
  json entries = json::array();
  for (const auto& [key, value] : values_) {
    json entry = json::object();
    PutText(entry, "key", key);
    if (const auto* text = std::get_if<std::string>(&value)) {
      entry["type"] = "string";
      PutText(entry, "value", *text);
    } else if (const auto* number = std::get_if<int>(&value)) {
      entry["type"] = "int";
      entry["value"] = *number;
    } else {
      entry["type"] = "float";
      entry["value"] = FloatToJson(std::get<float>(value));
    }
    entries.push_back(std::move(entry));
  }
  const json root = {{"format", kFormat}, {"entries", std::move(entries)}};
  // Taken as written from here on; a failure says otherwise when it comes back.
  dirty_ = false;
  inSync_ = true;
  // The text is a snapshot. A setter called while it is on its way sets dirty_ again, and success
  // leaves that flag alone, so the newer value is still saved next time.
  lastWrite_ = writer_->Submit({FileWrite{file_, root.dump(1) + "\n", /*ownerOnly=*/true}}, [this](const WriteTicket& write) {
    if (write.ok()) return;
    // A file ahead of it in the same job that failed has said why itself.
    if (write.failedFile() == file_) Warn("Prefs: could not save the store file: " + write.error());
    // Both flags go back, so the next BeginSave submits the values again instead of reporting them
    // as stored.
    dirty_ = true;
    inSync_ = false;
  });
  return lastWrite_;
}

}  // namespace engine
