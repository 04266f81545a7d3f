#pragma once
// The performance file: the performance document and, when a plug-in is
// hosted in the insert slot, its saved state. Without an insert the file is
// the bare document; with one it is the envelope
// {"version":2,"performance":...,"insert":...}. Every operation returns a
// new value or an error text and changes nothing it was given, so a file
// that fails to read never touches the caller's current document.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/json/error.hpp"
#include "platform/json/reader.hpp"
#include "player-core/session/document/document.hpp"

namespace qz::player {

inline constexpr std::size_t kMaxPerformanceFileBytes = 8388608;
inline constexpr std::size_t kMaxPerformanceBytes = 32768;
inline constexpr std::size_t kMaxInsertStateBase64 = 8388608;
inline constexpr std::size_t kMaxInsertTextBytes = 256;
inline constexpr std::size_t kInsertUidLength = 32;
inline constexpr std::uint16_t kEnvelopeVersion = 2;

// The hosted plug-in's saved state, as scanned and as it saved itself.
struct InsertState {
  std::string uid;  // 32 lowercase hex digits
  std::string name;
  std::string vendor;
  bool bypassed = false;
  std::string component_base64;
  std::string controller_base64;

  friend bool operator==(const InsertState&, const InsertState&) = default;

  static bool is_valid(const InsertState& state, std::size_t max_base64_chars);

  [[nodiscard]] static Result<void, json::WriteError> write_json(const InsertState& state, std::string& out);
  [[nodiscard]] static Result<InsertState, json::Error> read_json(json::Reader& reader);
};

// The JSON wrapper of a file that carries an insert.
struct Envelope {
  std::uint16_t version = kEnvelopeVersion;
  Document performance;
  InsertState insert;

  [[nodiscard]] static Result<void, json::WriteError> write_json(const Envelope& envelope, std::string& out);
  [[nodiscard]] static Result<Envelope, json::Error> read_json(json::Reader& reader);
};

struct PerformanceFile {
  Document document;
  std::optional<InsertState> insert;

  [[nodiscard]] static Result<PerformanceFile, std::string> read(std::string_view bytes, const ChartRequest& request);
  [[nodiscard]] static Result<std::string, std::string> write(const PerformanceFile& file, const ChartRequest& request);
  // The document's JSON text once the file passes every check.
  [[nodiscard]] static Result<std::string, std::string> validate(const PerformanceFile& file,
                                                                 const ChartRequest& request);
};

}  // namespace qz::player
