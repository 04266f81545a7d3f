/*
 * Saves UI memory as JSON and brings it back, from single values up to whole files. to_json merges
 * live persisted values with stored text that was not yet converted; from_json loads everything as
 * stored text, and the codecs here parse an entry only when get_persisted asks for its type. The
 * file functions wrap these two with size checks, path context in errors and replacement through a
 * temporary file. Failures are returned as MemoryError, while a single value that does not parse
 * simply reads as none.
 */
#include "platform/window/memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

namespace qz::window {
namespace {

// Applies to one stored value; from_json uses the larger kMaxMemoryFileBytes for the whole text.
constexpr json::Limits kValueLimits{1u << 20, 32};

// Runs one typed read over the raw text and drops the error detail, since get_persisted only needs
// to know whether the text converted.
template <class T, class F>
std::optional<T> read_one(std::string_view raw, F&& read) {
  auto value =
      json::read_document(raw, kValueLimits, [&](json::Reader& r) -> Result<T, json::Error> { return read(r); });
  if (!value) return std::nullopt;
  return *value;
}

// Fixed width with leading zeros, so that sorting the texts sorts the ids: 0x2A becomes
// "000000000000002a". Digit i counts from the lowest four bits and lands at position 15 - i.
std::string hex_id(Id id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(15 - i)] = kDigits[(id.value() >> (4 * i)) & 0xF];
  return out;
}

// The strict inverse of hex_id: exactly 16 lowercase digits, which fill 64 bits without overflow.
std::optional<Id> parse_hex_id(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  // Id::from_value would turn 0 into 1 and so land on another id's entries; zero is refused
  // instead.
  if (v == 0) return std::nullopt;
  return Id::from_value(v);
}

}  // namespace

std::optional<std::string> PersistCodec<std::string>::read(std::string_view raw) {
  return read_one<std::string>(raw, [](json::Reader& r) { return r.read_string(); });
}
std::optional<bool> PersistCodec<bool>::read(std::string_view raw) {
  return read_one<bool>(raw, [](json::Reader& r) { return r.read_bool(); });
}
std::optional<std::int64_t> PersistCodec<std::int64_t>::read(std::string_view raw) {
  return read_one<std::int64_t>(raw, [](json::Reader& r) { return r.read_integer<std::int64_t>(); });
}
std::optional<double> PersistCodec<double>::read(std::string_view raw) {
  return read_one<double>(raw, [](json::Reader& r) { return r.read_f64(); });
}

std::string message(const MemoryError& error) { return error.text; }

std::string Memory::to_json() const {
  struct Row {
    std::string id, tag, value;
  };
  std::vector<Row> rows;
  for (const auto& [key, entry] : live_) {
    // Only insert_persisted sets a writer, so temporary values drop out here.
    if (!entry.write) continue;
    json::Writer value(json::Layout::compact);
    entry.write(value, entry.value);
    auto text = std::move(value).finish();
    if (!text) continue;  // a value the writer refuses (a non-finite number) is not saved
    rows.push_back({hex_id(key.id), std::string(entry.tag), std::move(*text)});
  }
  // Entries that nobody read in this run are passed on as their original text, so they survive a
  // save even when no codec knows their tag.
  for (const auto& [key, raw] : stored_) rows.push_back({hex_id(key.id), key.tag, raw});
  // Both maps are unordered, so without the sort the output order could differ between equal
  // memories.
  std::ranges::sort(rows, [](const Row& a, const Row& b) { return std::tie(a.id, a.tag) < std::tie(b.id, b.tag); });

  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("entries");
  w.begin_array();
  for (const Row& row : rows) {
    w.begin_object();
    w.member("id", row.id);
    w.member("type", row.tag);
    w.key("value");
    w.raw_number(row.value);  // already valid JSON text
    w.end_object();
  }
  w.end_array();
  w.end_object();
  auto out = std::move(w).finish();
  return out ? std::move(*out) : std::string("{\"entries\":[]}");
}

// Accepts only the layout to_json writes: unknown or repeated keys fail the whole load, while an
// object without "entries" is an empty memory. `memory` is filled during parsing but returned only
// on success, so a partial load never reaches the caller.
Result<Memory, MemoryError> Memory::from_json(std::string_view text) {
  Memory memory;
  auto read =
      json::read_document(text, json::Limits{kMaxMemoryFileBytes}, [&](json::Reader& r) -> Result<bool, json::Error> {
        auto top = r.begin_object("UI memory");
        if (!top) return std::unexpected(top.error());
        bool seen_entries = false;
        while (true) {
          auto key = r.next_key(*top);
          if (!key) return std::unexpected(key.error());
          if (!*key) break;
          if ((*key)->text != "entries" || seen_entries) return std::unexpected(r.error("unexpected key in UI memory"));
          seen_entries = true;
          auto list = r.begin_array("a list of entries");
          if (!list) return std::unexpected(list.error());
          while (true) {
            auto more = r.next_element(*list);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            auto obj = r.begin_object("an entry");
            if (!obj) return std::unexpected(obj.error());
            std::optional<Id> id;
            std::optional<std::string> tag, value;
            while (true) {
              auto k = r.next_key(*obj);
              if (!k) return std::unexpected(k.error());
              if (!*k) break;
              const std::string name((*k)->text);
              // Keys may come in any order. A second "id" fails the !id test, falls through to the
              // last branch and is reported as unexpected; "type" and "value" work the same way.
              if (name == "id" && !id) {
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                id = parse_hex_id(*s);
                if (!id) return std::unexpected(r.error("invalid id in UI memory"));
              } else if (name == "type" && !tag) {
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                tag = std::move(*s);
              } else if (name == "value" && !value) {
                // Kept as JSON text because the C++ type is unknown until a typed read; a wrong
                // value for its tag is therefore not noticed here.
                auto raw = r.read_raw();
                if (!raw) return std::unexpected(raw.error());
                value = std::string(raw->text);
              } else {
                return std::unexpected(r.error("unexpected key `" + name + "` in a UI memory entry"));
              }
            }
            if (!id || !tag || !value) return std::unexpected(r.error("incomplete UI memory entry"));
            // If two entries share id and type, the later one wins.
            memory.stored_.insert_or_assign(StoredKey{*id, std::move(*tag)}, std::move(*value));
          }
        }
        return true;
      });
  if (!read) return std::unexpected(MemoryError{json::message(read.error())});
  return memory;
}

std::optional<std::filesystem::path> default_memory_path(std::string_view app_id) {
  std::filesystem::path home;
  // The test for a leading slash rejects an empty value as well as a relative one. With
  // HOME=/home/me and app id "demo", the fallback gives /home/me/.local/share/demo/ui-memory.json.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    home = xdg;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    home = std::filesystem::path(h) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return home / std::string(app_id) / "ui-memory.json";
}

Result<Memory, MemoryError> load_memory_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Memory{};
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(MemoryError{"cannot read " + path.string() + ": " + ec.message()});
  // Checked before reading, so an oversized file is never pulled into memory; exactly 4194304
  // bytes still passes.
  if (size > kMaxMemoryFileBytes) return std::unexpected(MemoryError{"UI memory file is too large: " + path.string()});
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(MemoryError{"cannot read " + path.string()});
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto memory = Memory::from_json(text);
  // from_json does not know the file, so the path is added here.
  if (!memory) return std::unexpected(MemoryError{path.string() + ": " + memory.error().text});
  return memory;
}

Result<void, MemoryError> save_memory_file(const Memory& memory, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(MemoryError{"cannot create " + path.parent_path().string() + ": " + ec.message()});
  // Appending to the full name keeps the temporary file in the target's directory, where a rename
  // does not have to cross file systems.
  auto temp = path;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << memory.to_json();
    // Output is buffered, so a full disk may show only at the flush; testing the stream earlier
    // could miss it. The enclosing block then closes the file before the rename.
    out.flush();
    if (!out) return std::unexpected(MemoryError{"cannot write " + temp.string()});
  }
  // On POSIX this replaces an existing target in one step, so a reader sees either the old file or
  // the new one.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(MemoryError{"cannot replace " + path.string()});
  }
  return {};
}

}  // namespace qz::window
