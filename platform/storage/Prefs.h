#pragma once
// The engine's key-value store of one app instance: typed values kept in memory and written
// to one file in the data folder by Save() (and on destruction, as the app saves on quit).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/storage/FileWriter.h"
#include "platform/storage/WarningSink.h"

namespace engine {

class Prefs {
 public:
  // Loads the file at once. A missing file is an empty store; an unreadable one is reported
  // once through warn and treated as empty, and the next Save replaces it. Writes go through
  // writer (the app instance's), or through a writer of the store's own when none is given.
  Prefs(std::filesystem::path file, WarningSink warn, FileWriter* writer = nullptr);
  ~Prefs();
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  // A key holding a value of another type reads as the fallback.
  std::string GetString(const std::string& key, const std::string& fallback = "") const;
  int GetInt(const std::string& key, int fallback = 0) const;
  float GetFloat(const std::string& key, float fallback = 0) const;

  // A set replaces whatever the key held, of any type.
  void SetString(const std::string& key, const std::string& value);
  void SetInt(const std::string& key, int value);
  void SetFloat(const std::string& key, float value);

  bool HasKey(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Queues the whole store for an atomic, durable write and returns at once; the ticket says when
  // it is on disk. A write that fails warns, and the next save writes again. Nothing is written
  // when the file already holds these values (read or written by this store, nothing changed).
  std::shared_ptr<const WriteTicket> BeginSave();
  // The same, waiting for the disk: false (and a warning) when the file cannot be written. For
  // code off the frame loop; the frame loop uses BeginSave.
  bool Save();

  const std::filesystem::path& file() const { return file_; }

 private:
  using Value = std::variant<std::string, int, float>;

  void Load();
  void Warn(const std::string& text) const;

  std::filesystem::path file_;
  WarningSink warn_;
  std::unique_ptr<FileWriter> ownWriter_;
  FileWriter* writer_;
  std::map<std::string, Value> values_;
  bool dirty_ = false;
  bool inSync_ = false;  // the file holds values_ as of the last load or save
  std::shared_ptr<const WriteTicket> lastWrite_;  // the newest save on its way
};

}  // namespace engine
