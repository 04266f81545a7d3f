// The JSON text of the performance document: compact, keys in declaration
// order, `style`, `sound` and `variations` of a take left out when they hold
// their defaults. The reader takes objects (keys in any order) or positional
// arrays, skips unknown keys only in `Settings` and `Shaping`, and checks no
// ranges: Document::validate does that afterwards.

#include <array>
#include <string>
#include <string_view>

#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "player-core/session/document/document.hpp"
#include "player-core/session/document/document_fields.hpp"

namespace qz::player {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordSpec;
using json::Status;
using json::UnknownKeys;
using json::Writer;

// The position of a word is the numeric value of its role, for writing and reading alike, so the
// order has to follow the enumerators of the role type. Index 2 is "drums", for example, both when
// write_document looks it up and when the reader turns the word back into a role.
constexpr std::string_view kRoleWords[] = {"keys", "bass", "drums", "guitar"};
// Indexed by the numeric value of the hand position, so a new value needs its word at the matching
// place before write_settings can look it up.
constexpr std::string_view kHandWords[] = {"natural", "first", "second", "third"};
// Only the reader uses this table: read_patch switches on these positions. write_patch spells the
// same words out itself, so a changed word has to be changed in both places.
constexpr std::string_view kPatchWords[] = {"direct", "factory", "user"};

// Builds the table on the first call and hands out the same one afterwards. Entry i is the key of
// the style with code i, which lets read_style turn a matched position straight back into a style.
const std::array<std::string_view, arranger::kSubgenreCount>& style_keys() {
  static const auto keys = [] {
    std::array<std::string_view, arranger::kSubgenreCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The result is dereferenced without a test, so every code from 0 up to kSubgenreCount - 1
      // must name a style.
      out[i] = arranger::style_key(*arranger::subgenre_from_code(static_cast<std::uint8_t>(i)));
    }
    return out;
  }();
  return keys;
}

// ---- writing ----

void write_shaping(Writer& w, const Shaping& s) {
  w.begin_object();
  w.key("balance");
  w.number_or_null(s.balance);
  w.key("ring");
  w.number_or_null(s.ring);
  w.end_object();
}

// The patch takes one of three shapes: {"factory": name}, {"user": [bytes]} or the bare string
// "direct". The last branch takes whatever is neither a local program nor a preset.
void write_patch(Writer& w, const sound_design::ProgramKey& patch) {
  using sound_design::ProgramKey;
  if (const auto* local = std::get_if<ProgramKey::Local>(&patch.value)) {
    w.begin_object();
    w.member("factory", local->id);
    w.end_object();
  } else if (const auto* preset = std::get_if<ProgramKey::Preset>(&patch.value)) {
    w.begin_object();
    w.key("user");
    w.begin_array();
    // Each digest byte goes out as a decimal number, so read_patch can demand exactly as many
    // elements as the digest has bytes.
    for (std::uint8_t byte : preset->digest) w.integer(byte);
    w.end_array();
    w.end_object();
  } else {
    w.string("direct");
  }
}

void write_sound(Writer& w, const Sound& sound) {
  w.begin_object();
  w.key("patch");
  write_patch(w, sound.patch);
  w.member("bypass", sound.bypass);
  w.key("kit");
  w.begin_object();
  w.key("channels");
  w.begin_array();
  // Every channel is written in full, even one that holds its defaults, because the reader refuses
  // a `channels` array of any other length.
  for (const Channel& c : sound.kit.channels) {
    w.begin_object();
    w.member("db", c.db);
    w.member("pan", c.pan);
    w.member("mute", c.mute);
    w.member("solo", c.solo);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.end_object();
}

void write_settings(Writer& w, const Settings& s) {
  w.begin_object();
  w.member("chart", s.chart);
  w.member("bpm", s.bpm);
  w.member("scene", s.scene);
  // Leaving the key out stands for no style; read_settings starts from a fresh Settings, so an
  // absent key reads back the same way.
  if (s.style) w.member("style", arranger::style_key(*s.style));
  w.key("density");
  // A NaN has no JSON number, so it is written as null and the text stays well formed.
  w.number_or_null(s.density);
  w.key("effort");
  w.number_or_null(s.effort);
  w.member("hand", kHandWords[static_cast<std::size_t>(s.hand)]);
  w.key("shaping");
  write_shaping(w, s.shaping);
  // One changed channel flag is enough to write the whole object, patch and all channels included.
  // Omission loses nothing, since the reader fills an absent `sound` with the defaults.
  if (!Sound::is_default(s.sound)) {
    w.key("sound");
    write_sound(w, s.sound);
  }
  w.member("take", s.take);
  if (!s.variations.empty()) {
    w.key("variations");
    w.begin_array();
    for (const Variation& v : s.variations) {
      w.begin_object();
      w.key("beats");
      w.begin_object();
      w.member("first", v.beats.first);
      w.member("end", v.beats.end);
      w.end_object();
      w.member("take", v.take);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

void write_document(Writer& w, const Document& d) {
  w.begin_object();
  w.member("version", d.version);
  // The role is used as an index without a check, so it must be one of the values that kRoleWords
  // covers.
  w.member("role", kRoleWords[static_cast<std::size_t>(d.role)]);
  w.key("takes");
  w.begin_array();
  for (const Settings& take : d.takes) write_settings(w, take);
  w.end_array();
  w.member("alternate", d.alternate);
  w.key("level");
  w.number_or_null(d.level);
  w.member("follow", d.follow);
  w.end_object();
}

// Runs `write` on a private Writer and touches `out` only after the text is finished. On an error
// `out` keeps what it held before; on success the new text follows any text already there.
template <class F>
Result<void, json::WriteError> append_with(std::string& out, F&& write) {
  Writer w(json::Layout::compact);
  write(w);
  auto text = std::move(w).finish();
  if (!text) return std::unexpected(text.error());
  out += *text;
  return {};
}

// ---- reading ----

constexpr Field kShapingFields[] = {{"balance"}, {"ring"}};
// Unknown keys are skipped here, but both known fields are required once the object is present.
constexpr RecordSpec kShapingSpec{"Shaping", kShapingFields, UnknownKeys::skip};

// The position in a field table is the index handed to the read callback, and also the place of
// the value when the record comes as an array. Reordering a table therefore means changing the
// matching switch, and it changes which arrays are accepted.
constexpr Field kChannelFields[] = {{"db", Presence::optional},
                                    {"pan", Presence::optional},
                                    {"mute", Presence::optional},
                                    {"solo", Presence::optional}};
constexpr RecordSpec kChannelSpec{"Channel", kChannelFields};

constexpr Field kKitFields[] = {{"channels", Presence::optional}};
constexpr RecordSpec kKitSpec{"KitMix", kKitFields};

constexpr Field kSoundFields[] = {
    {"patch", Presence::optional}, {"bypass", Presence::optional}, {"kit", Presence::optional}};
constexpr RecordSpec kSoundSpec{"Sound", kSoundFields};

constexpr Field kBeatsFields[] = {{"first"}, {"end"}};
constexpr RecordSpec kBeatsSpec{"Beats", kBeatsFields};

constexpr Field kVariationFields[] = {{"beats"}, {"take"}};
constexpr RecordSpec kVariationSpec{"Variation", kVariationFields};

// `optional_in_object` lets an object omit the key, while an array must still fill the slot, for
// instance with null for the style. Only `variations`, the last entry, may be dropped from an
// array as well, so arrays of ten or eleven elements are accepted. The indices drive the switch in
// read_settings.
constexpr Field kSettingsFields[] = {
    {"chart"},
    {"bpm"},
    {"scene"},
    {"style", Presence::optional_in_object},
    {"density"},
    {"effort"},
    {"hand"},
    {"shaping", Presence::optional_in_object},
    {"sound", Presence::optional_in_object},
    {"take"},
    {"variations", Presence::optional},
};
constexpr RecordSpec kSettingsSpec{"Settings", kSettingsFields, UnknownKeys::skip};

constexpr RecordSpec kDocumentSpec{"Document", document_json::kDocumentFields};

// Does not reset `s` first, unlike its neighbours; read_settings has already put the defaults in
// place.
Status read_shaping(Reader& r, Shaping& s) {
  return json::read_record(r, kShapingSpec, [&](std::size_t field, Reader& v) -> Status {
    return field == 0 ? v.read(s.balance) : v.read(s.ring);
  });
}

Status read_channel(Reader& r, Channel& c) {
  // The reset makes the optional fields work: {"solo":true} yields a default channel with only
  // `solo` changed, whatever `c` held before.
  c = Channel{};
  return json::read_record(r, kChannelSpec, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return v.read(c.db);
      case 1: return v.read(c.pan);
      case 2: return v.read(c.mute);
      default: return v.read(c.solo);
    }
  });
}

Status read_kit(Reader& r, KitMix& kit) {
  kit = KitMix{};
  return json::read_record(r, kKitSpec, [&](std::size_t, Reader& v) -> Status {
    // `channels` may be absent, but when present it must have exactly kKitChannels elements. The
    // message spells out the number 6 and has to change along with the constant.
    return json::read_fixed_array(v, kKitChannels, "an array of length 6",
                                  [&](std::size_t i, Reader& e) { return read_channel(e, kit.channels[i]); });
  });
}

Status read_patch(Reader& r, sound_design::ProgramKey& patch) {
  using sound_design::ProgramKey;
  // Remembered before the value is consumed, so that the error below points at the start of the
  // patch and not past it.
  const std::size_t at = r.offset();
  auto index = json::read_variant(r, {"SoundPatch", kPatchWords}, [&](std::size_t variant, Reader* payload) -> Status {
    // `payload` is null when the patch is a bare string. Only "direct" may come that way, and this
    // test is what allows the cases below to dereference `payload` without checking it again.
    if (variant != 0 && payload == nullptr) {
      return std::unexpected(r.error_at(at, "invalid type: unit variant, expected newtype variant"));
    }
    switch (variant) {
      // Both "direct" and {"direct":null} are accepted; any other value under the key fails in
      // read_null.
      case 0:
        patch = ProgramKey::none();
        if (payload == nullptr) return {};
        return payload->read_null();
      case 1: {
        std::string name;
        if (auto s = payload->read(name); !s) return s;
        patch = ProgramKey::local(std::move(name));
        return {};
      }
      default: {
        // The bytes are collected in a local array, so `patch` is replaced only after all 32 have
        // been read.
        std::array<std::uint8_t, 32> digest{};
        auto s = json::read_fixed_array(*payload, digest.size(), "an array of length 32",
                                        [&](std::size_t i, Reader& e) { return e.read(digest[i]); });
        if (!s) return s;
        patch = ProgramKey::preset(digest);
        return {};
      }
    }
  });
  // The callback has already stored the patch, so the returned index is dropped and only a failure
  // is passed on.
  if (!index) return std::unexpected(std::move(index.error()));
  return {};
}

Status read_sound(Reader& r, Sound& sound) {
  sound = Sound{};
  return json::read_record(r, kSoundSpec, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return read_patch(v, sound.patch);
      case 1: return v.read(sound.bypass);
      default: return read_kit(v, sound.kit);
    }
  });
}

// Fills the beats through a nested record. The order of `first` and `end` is not compared here.
Status read_variation(Reader& r, Variation& variation) {
  variation = Variation{};
  return json::read_record(r, kVariationSpec, [&](std::size_t field, Reader& v) -> Status {
    if (field == 1) return v.read(variation.take);
    return json::read_record(v, kBeatsSpec, [&](std::size_t f, Reader& b) -> Status {
      return f == 0 ? b.read(variation.beats.first) : b.read(variation.beats.end);
    });
  });
}

// A style key, or null for no style.
Status read_style(Reader& r, std::optional<arranger::Subgenre>& style) {
  // When the value is not null it is still unread, and read_enum takes it next. The result can
  // also be an error, which has to be handled before the flag is looked at.
  auto null = r.read_if_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    style.reset();
    return {};
  }
  auto index = json::read_enum(r, {"Subgenre", style_keys()});
  if (!index) return std::unexpected(std::move(index.error()));
  // The index from read_enum is the position in style_keys(), which is the style's code.
  style = arranger::subgenre_from_code(static_cast<std::uint8_t>(*index));
  return {};
}

// The case numbers are positions in kSettingsFields, with `variations` as the default. A failure
// can leave `s` partly filled, so callers read into a local object and drop it on error.
Status read_settings(Reader& r, Settings& s) {
  s = Settings{};
  return json::read_record(r, kSettingsSpec, [&](std::size_t field, Reader& v) -> Status {
    switch (field) {
      case 0: return v.read(s.chart);
      case 1: return v.read(s.bpm);
      case 2: return v.read(s.scene);
      case 3: return read_style(v, s.style);
      case 4: return v.read(s.density);
      case 5: return v.read(s.effort);
      case 6: return json::read_enum(v, {"HandPosition", kHandWords}, s.hand);
      case 7: return read_shaping(v, s.shaping);
      case 8: return read_sound(v, s.sound);
      case 9: return v.read(s.take);
      default: {
        s.variations.clear();
        auto n = json::read_array(v, "a sequence", [&](std::size_t, Reader& e) -> Status {
          // The element is added first and then read in place, so after a failure the list still
          // ends with the unfinished variation.
          s.variations.emplace_back();
          return read_variation(e, s.variations.back());
        });
        if (!n) return std::unexpected(std::move(n.error()));
        return {};
      }
    }
  });
}

Status read_document(Reader& r, Document& d) {
  d = Document{};
  return json::read_record(r, kDocumentSpec, [&](std::size_t field, Reader& v) -> Status {
    return document_json::read_document_member(v, field, d);
  });
}

}  // namespace

// Reads one member at a time so that another record holding the same fields can call it. It resets
// nothing; read_document does that before its pass.
Status document_json::read_document_member(Reader& v, std::size_t field, Document& d) {
  switch (field) {
    case 0: return v.read(d.version);
    case 1: return json::read_enum(v, {"InstrumentRole", kRoleWords}, d.role);
    case 2:
      return json::read_fixed_array(v, d.takes.size(), "an array of length 2", [&](std::size_t i, Reader& e) -> Status {
        // Each take is read into a local and moved into its slot only when complete, so a failed
        // take leaves the slot as it was.
        Settings take;
        if (auto s = read_settings(e, take); !s) return s;
        d.takes[i] = std::move(take);
        return {};
      });
    case 3: return v.read(d.alternate);
    case 4: return v.read(d.level);
    default: return v.read(d.follow);
  }
}

// Writes without validating, so a value that Document::validate would refuse can still reach the
// text.
Result<void, json::WriteError> Settings::write_json(const Settings& settings, std::string& out) {
  return append_with(out, [&](Writer& w) { write_settings(w, settings); });
}

Result<void, json::WriteError> Document::write_json(const Document& document, std::string& out) {
  return append_with(out, [&](Writer& w) { write_document(w, document); });
}

Result<Settings, json::Error> Settings::read_json(json::Reader& reader) {
  Settings settings;
  if (auto s = read_settings(reader, settings); !s) return std::unexpected(std::move(s.error()));
  return settings;
}

Result<Document, json::Error> Document::read_json(json::Reader& reader) {
  Document document;
  if (auto s = read_document(reader, document); !s) return std::unexpected(std::move(s.error()));
  return document;
}

// Validation comes first, so an invalid document produces an error and no text at all.
Result<std::string, std::string> Document::to_json(const Document& document, const ChartRequest& request) {
  if (auto valid = validate(document, request); !valid) return std::unexpected(std::move(valid.error()));
  std::string out;
  out.reserve(json::Writer::kInitialCapacity);
  if (auto written = write_json(document, out); !written) return std::unexpected(json::message(written.error()));
  return out;
}

Result<Document, std::string> Document::parse_json(std::string_view bytes, const ChartRequest& request) {
  // Tested before any parsing, which gives this fixed message. A text of exactly kMaxDocumentBytes
  // still passes.
  if (bytes.size() > kMaxDocumentBytes) return std::unexpected(std::string("File too large"));
  auto document = json::read_document(bytes, {.max_bytes = kMaxDocumentBytes, .max_depth = kMaxDocumentDepth},
                                      [](Reader& r) { return Document::read_json(r); });
  if (!document) return std::unexpected(json::message(document.error()));
  // The reader accepts any value that fits its field, so range errors surface only here: a scene
  // of 3 is read without complaint and then refused.
  if (auto valid = validate(*document, request); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*document);
}

}  // namespace qz::player
