#pragma once

// UI memory: one per context, a map from (id, value type) to one value.
// A value of another type under the same id counts as absent, and both may
// live side by side. Entries are temporary (never saved) or persisted; the
// persisted ones are saved as JSON and come back at the next start as stored
// text, turned into a value by the first persisted read of their type.
// Not synchronised itself: the context guards it with its reader-writer lock.

#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/window/id.hpp"

namespace qz::window {

// How a persisted value type is written and read back. `tag` names the type
// in the file and must stay the same from run to run.
template <class T>
struct PersistCodec;

template <>
struct PersistCodec<std::string> {
  static constexpr std::string_view tag = "text";
  static void write(json::Writer& w, const std::string& v) { w.string(v); }
  [[nodiscard]] static std::optional<std::string> read(std::string_view raw);
};
template <>
struct PersistCodec<bool> {
  static constexpr std::string_view tag = "bool";
  static void write(json::Writer& w, bool v) { w.boolean(v); }
  [[nodiscard]] static std::optional<bool> read(std::string_view raw);
};
template <>
struct PersistCodec<std::int64_t> {
  static constexpr std::string_view tag = "i64";
  static void write(json::Writer& w, std::int64_t v) { w.integer(v); }
  [[nodiscard]] static std::optional<std::int64_t> read(std::string_view raw);
};
template <>
struct PersistCodec<double> {
  static constexpr std::string_view tag = "f64";
  static void write(json::Writer& w, double v) { w.number(v); }
  [[nodiscard]] static std::optional<double> read(std::string_view raw);
};

struct MemoryError {
  std::string text;
};
[[nodiscard]] std::string message(const MemoryError& error);

// Largest UI-memory file read back; a bigger one is refused, not parsed.
inline constexpr std::size_t kMaxMemoryFileBytes = 4u << 20;

class Memory {
 public:
  // Live values only; stored text counts as absent.
  template <class T>
  [[nodiscard]] std::optional<T> get_temp(Id id) const {
    auto it = live_.find(Key{id, typeid(T)});
    if (it == live_.end()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&it->second.value)) return *v;
    return std::nullopt;
  }

  // Converts stored text of T's tag into a live, still persisted value.
  // Text that does not convert reads as none and stays as it was.
  template <class T>
  [[nodiscard]] std::optional<T> get_persisted(Id id) {
    if (auto live = get_temp<T>(id)) return live;
    auto it = stored_.find(StoredKey{id, std::string(PersistCodec<T>::tag)});
    if (it == stored_.end()) return std::nullopt;
    auto value = PersistCodec<T>::read(it->second);
    if (!value) return std::nullopt;
    stored_.erase(it);
    insert_persisted(id, *value);
    return value;
  }

  template <class T>
  void insert_temp(Id id, T value) {
    live_.insert_or_assign(Key{id, typeid(T)}, Entry{std::any(std::move(value)), nullptr, {}});
  }

  template <class T>
  void insert_persisted(Id id, T value) {
    stored_.erase(StoredKey{id, std::string(PersistCodec<T>::tag)});
    Entry entry{std::any(std::move(value)), &write_as<T>, PersistCodec<T>::tag};
    live_.insert_or_assign(Key{id, typeid(T)}, std::move(entry));
  }

  template <class T>
  void remove(Id id) {
    live_.erase(Key{id, typeid(T)});
    if constexpr (requires { PersistCodec<T>::tag; }) stored_.erase(StoredKey{id, std::string(PersistCodec<T>::tag)});
  }

  [[nodiscard]] std::size_t size() const { return live_.size() + stored_.size(); }
  void clear() {
    live_.clear();
    stored_.clear();
  }

  // The persisted entries (live and stored text), sorted by id and type so
  // that the same memory always gives the same bytes.
  [[nodiscard]] std::string to_json() const;
  // Every entry of the text comes back as stored text.
  [[nodiscard]] static Result<Memory, MemoryError> from_json(std::string_view text);

 private:
  struct Key {
    Id id;
    std::type_index type;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct StoredKey {
    Id id;
    std::string tag;
    friend bool operator==(const StoredKey&, const StoredKey&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept { return k.id.value() ^ k.type.hash_code() * 31u; }
    std::size_t operator()(const StoredKey& k) const noexcept {
      return k.id.value() ^ std::hash<std::string>{}(k.tag) * 31u;
    }
  };
  using WriteFn = void (*)(json::Writer&, const std::any&);
  struct Entry {
    std::any value;
    WriteFn write = nullptr;  // set for persisted entries
    std::string_view tag;
  };
  template <class T>
  static void write_as(json::Writer& w, const std::any& v) {
    PersistCodec<T>::write(w, *std::any_cast<T>(&v));
  }

  std::unordered_map<Key, Entry, KeyHash> live_;
  std::unordered_map<StoredKey, std::string, KeyHash> stored_;  // raw JSON values
};

// "<data home>/<app id>/ui-memory.json", the data home being $XDG_DATA_HOME
// or, when unset or relative, $HOME/.local/share. None without either.
[[nodiscard]] std::optional<std::filesystem::path> default_memory_path(std::string_view app_id);
// A missing file is an empty memory.
[[nodiscard]] Result<Memory, MemoryError> load_memory_file(const std::filesystem::path& path);
// Writes beside the target and renames over it, so a crash never leaves half a file.
[[nodiscard]] Result<void, MemoryError> save_memory_file(const Memory& memory, const std::filesystem::path& path);

}  // namespace qz::window
