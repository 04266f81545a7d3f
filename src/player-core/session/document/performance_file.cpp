#include "player-core/session/document/performance_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "base/utf8.hpp"
#include "platform/digest/base64.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "player-core/session/document/document_fields.hpp"

namespace qz::player {

namespace {

using json::Field;
using json::Reader;
using json::RecordSpec;
using json::Status;

constexpr Field kInsertFields[] = {
    {"uid"}, {"name"}, {"vendor"}, {"bypassed"}, {"componentBase64"}, {"controllerBase64"}};
constexpr RecordSpec kInsertSpec{"InsertState", kInsertFields};

constexpr Field kEnvelopeFields[] = {{"version"}, {"performance"}, {"insert"}};
constexpr RecordSpec kEnvelopeSpec{"Envelope", kEnvelopeFields};

// The members of both forms of a file, so that one pass over an object reads
// whichever it is: "version", then the document's own, then the envelope's.
constexpr std::size_t kDocumentMembers = std::size(document_json::kDocumentFields);
constexpr std::size_t kPerformanceMember = kDocumentMembers;
constexpr std::size_t kInsertMember = kDocumentMembers + 1;
constexpr auto kEitherFields = [] {
  std::array<Field, kDocumentMembers + 2> fields{};
  for (std::size_t i = 0; i < kDocumentMembers; ++i) {
    fields[i] = {document_json::kDocumentFields[i].key, json::Presence::optional};
  }
  fields[kPerformanceMember] = {"performance", json::Presence::optional};
  fields[kInsertMember] = {"insert", json::Presence::optional};
  return fields;
}();
constexpr RecordSpec kEitherSpec{"PerformanceFile", kEitherFields};
// Which members a complete form has, as bits of member indices.
constexpr std::uint32_t kBareMembers = (1U << kDocumentMembers) - 1U;
constexpr std::uint32_t kEnvelopeMembers = 1U | (1U << kPerformanceMember) | (1U << kInsertMember);

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// At most 256 bytes of well-formed UTF-8 without C0 or C1 controls or DEL.
bool is_scanned_text(std::string_view text) {
  if (text.size() > kMaxInsertTextBytes) return false;
  while (!text.empty()) {
    const auto decoded = base::utf8::decode(text);
    if (!decoded) return false;
    if (decoded->scalar < 0x20 || (decoded->scalar >= 0x7F && decoded->scalar <= 0x9F)) return false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

Status read_insert(Reader& r, InsertState& state) {
  state = InsertState{};
  return json::read_record(r, kInsertSpec, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return v.read(state.uid);
      case 1: return v.read(state.name);
      case 2: return v.read(state.vendor);
      case 3: return v.read(state.bypassed);
      case 4: return v.read(state.component_base64);
      default: return v.read(state.controller_base64);
    }
  });
}

void write_insert(json::Writer& w, const InsertState& state) {
  w.begin_object();
  w.member("uid", state.uid);
  w.member("name", state.name);
  w.member("vendor", state.vendor);
  w.member("bypassed", state.bypassed);
  w.member("componentBase64", state.component_base64);
  w.member("controllerBase64", state.controller_base64);
  w.end_object();
}

}  // namespace

bool InsertState::is_valid(const InsertState& state, std::size_t max_base64_chars) {
  if (state.uid.size() != kInsertUidLength || !std::all_of(state.uid.begin(), state.uid.end(), is_lower_hex)) {
    return false;
  }
  if (!is_scanned_text(state.name) || base::utf8::trim(state.name).empty()) return false;
  if (!is_scanned_text(state.vendor)) return false;
  // Compared without adding, so no length can wrap the sum.
  if (state.component_base64.size() > max_base64_chars ||
      state.controller_base64.size() > max_base64_chars - state.component_base64.size()) {
    return false;
  }
  return digest::decode_base64(state.component_base64).has_value() &&
         digest::decode_base64(state.controller_base64).has_value();
}

Result<void, json::WriteError> InsertState::write_json(const InsertState& state, std::string& out) {
  json::Writer w(json::Layout::compact);
  write_insert(w, state);
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(text.error());
  out += *text;
  return {};
}

Result<InsertState, json::Error> InsertState::read_json(json::Reader& reader) {
  InsertState state;
  if (auto s = read_insert(reader, state); !s) return std::unexpected(std::move(s.error()));
  return state;
}

Result<void, json::WriteError> Envelope::write_json(const Envelope& envelope, std::string& out) {
  std::string text = R"({"version":)" + std::to_string(envelope.version) + R"(,"performance":)";
  if (auto s = Document::write_json(envelope.performance, text); !s) return s;
  text += R"(,"insert":)";
  if (auto s = InsertState::write_json(envelope.insert, text); !s) return s;
  text += '}';
  out += text;
  return {};
}

Result<Envelope, json::Error> Envelope::read_json(json::Reader& reader) {
  Envelope envelope;
  auto s = json::read_record(reader, kEnvelopeSpec, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return v.read(envelope.version);
      case 1: {
        auto document = Document::read_json(v);
        if (!document) return std::unexpected(std::move(document.error()));
        envelope.performance = std::move(*document);
        return {};
      }
      default: return read_insert(v, envelope.insert);
    }
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return envelope;
}

namespace {

// The drums part never carries a hosted plug-in.
Result<void, std::string> check_insert(const std::optional<InsertState>& insert, const ChartRequest& request) {
  if (!insert) return {};
  if (request.role == InstrumentRole::drums || !InsertState::is_valid(*insert, kMaxInsertStateBase64)) {
    return std::unexpected(std::string("Invalid processor data"));
  }
  return {};
}

struct EitherForm {
  std::uint16_t version = 0;
  Document bare;
  Document performance;
  InsertState insert;
  std::uint32_t members = 0;  // bits of the member indices read
};

// One pass over a file that is an object, reading the members of both
// forms; which form it is shows once every member is read. A value that
// fails to read would fail either form, as would an unknown or repeated key.
Result<EitherForm, json::Error> read_object_form(std::string_view bytes) {
  return json::read_document(bytes, {.max_bytes = kMaxPerformanceFileBytes, .max_depth = kMaxDocumentDepth},
                             [](Reader& r) -> Result<EitherForm, json::Error> {
                               EitherForm form;
                               auto s = json::read_record(r, kEitherSpec, [&](std::size_t field, Reader& v) -> Status {
                                 form.members |= 1U << field;
                                 if (field == 0) return v.read(form.version);
                                 if (field < kDocumentMembers)
                                   return document_json::read_document_member(v, field, form.bare);
                                 if (field == kInsertMember) return read_insert(v, form.insert);
                                 auto document = Document::read_json(v);
                                 if (!document) return std::unexpected(std::move(document.error()));
                                 form.performance = std::move(*document);
                                 return {};
                               });
                               if (!s) return std::unexpected(std::move(s.error()));
                               return form;
                             });
}

// Every check of validate but the size of the written document: a valid
// document's compact JSON always fits kMaxPerformanceBytes (each field is
// bounded; a test pins the largest one), so a read need not write it out.
Result<void, std::string> check_contents(const PerformanceFile& file, const ChartRequest& request) {
  if (auto valid = Document::validate(file.document, request); !valid) return valid;
  return check_insert(file.insert, request);
}

Result<PerformanceFile, std::string> check_envelope(Envelope envelope, const ChartRequest& request) {
  if (envelope.version != kEnvelopeVersion) return std::unexpected(std::string("Incompatible performance file"));
  PerformanceFile file{std::move(envelope.performance), std::move(envelope.insert)};
  if (auto valid = check_contents(file, request); !valid) return std::unexpected(std::move(valid.error()));
  return file;
}

}  // namespace

Result<PerformanceFile, std::string> PerformanceFile::read(std::string_view bytes, const ChartRequest& request) {
  if (bytes.size() > kMaxPerformanceFileBytes) return std::unexpected(std::string("File too large"));
  const auto invalid = [] { return std::unexpected(std::string("Invalid performance file")); };

  // A record may also be written as a positional array (never by us); the
  // two forms of that are told apart by trying the bare one first.
  auto opened = Reader::open(bytes, {.max_bytes = kMaxPerformanceFileBytes, .max_depth = kMaxDocumentDepth});
  if (!opened) return invalid();
  if (auto kind = opened->peek(); kind && *kind == json::Kind::array) {
    if (auto bare = Document::parse_json(bytes, request)) return PerformanceFile{std::move(*bare), std::nullopt};
    auto envelope = json::read_document(bytes, {.max_bytes = kMaxPerformanceFileBytes, .max_depth = kMaxDocumentDepth},
                                        [](Reader& r) { return Envelope::read_json(r); });
    if (!envelope) return invalid();
    return check_envelope(std::move(*envelope), request);
  }

  auto form = read_object_form(bytes);
  if (!form) return invalid();
  if (form->members == kBareMembers) {
    // A bare document is at most kMaxDocumentBytes and must be valid; one
    // that is not is no envelope either.
    if (bytes.size() > kMaxDocumentBytes) return invalid();
    form->bare.version = form->version;
    if (!Document::validate(form->bare, request)) return invalid();
    return PerformanceFile{std::move(form->bare), std::nullopt};
  }
  if (form->members != kEnvelopeMembers) return invalid();
  return check_envelope(Envelope{form->version, std::move(form->performance), std::move(form->insert)}, request);
}

Result<std::string, std::string> PerformanceFile::validate(const PerformanceFile& file, const ChartRequest& request) {
  auto text = Document::to_json(file.document, request);
  if (!text) return text;
  if (text->size() > kMaxPerformanceBytes) return std::unexpected(std::string("Performance too large"));
  if (auto valid = check_insert(file.insert, request); !valid) return std::unexpected(std::move(valid.error()));
  return text;
}

Result<std::string, std::string> PerformanceFile::write(const PerformanceFile& file, const ChartRequest& request) {
  auto document = validate(file, request);
  if (!document) return document;
  if (!file.insert) return document;

  std::string out;
  out.reserve(json::Writer::kInitialCapacity);
  out += R"({"version":2,"performance":)";
  out += *document;
  out += R"(,"insert":)";
  if (!InsertState::write_json(*file.insert, out)) return std::unexpected(std::string("Invalid performance file"));
  out += '}';
  if (out.size() > kMaxPerformanceFileBytes) return std::unexpected(std::string("File too large"));
  return out;
}

}  // namespace qz::player
