/*
 * Reads preset bytes in two stages: `read_wire` turns the JSON into a `Wire`, and
 * `Preset::from_json` tests that `Wire` against the preset rules before it builds the owned
 * result. The record tables and the switches over field numbers work as pairs, so a change to one
 * needs the same change in the other. The summary and listing readers go through `from_json`, so
 * they accept and refuse the same documents with the same errors. The `Wire` points into the
 * caller's bytes, which must stay alive until `from_json` returns.
 */
#include "sound-design-core/library/preset/preset.hpp"

#include <set>

#include "base/utf8.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "sound-design-core/library/preset/lowercase.hpp"

namespace qz::sound_design {
namespace {

// The index of an entry here is the field number in the switch of `read_wire` and also the
// position in the array form, where index 2 is the patch. Moving or inserting an entry shifts
// both. The optional entries may be left out of an object only; an array of 6 elements is refused,
// and unused places must hold null.
constexpr json::Field kPresetFields[] = {
    {"version"},
    {"metadata"},
    {"patch"},
    {"recipe", json::Presence::optional_in_object},
    {"creation", json::Presence::optional_in_object},
    {"effects", json::Presence::optional_in_object},
    {"replay", json::Presence::optional_in_object},
};
// The record name shows up in the reader's messages, as in "expected struct Wire with 7 elements",
// so renaming it changes error text.
constexpr json::RecordSpec kPresetRecord{"Wire", kPresetFields};

constexpr json::Field kMetadataFields[] = {{"title"}, {"description"}, {"tags"}, {"favorite"}};
constexpr json::RecordSpec kMetadataRecord{"Metadata", kMetadataFields};

// The document as read: embedded values are views into the input, copied
// only once every rule has passed.
struct Wire {
  std::uint32_t version = 0;
  Metadata metadata;
  std::string_view patch;
  // Empty stands both for a missing member and for an explicit null; the version rules treat the
  // two alike.
  std::optional<std::string_view> recipe;
  std::optional<std::string_view> creation;
  std::optional<std::string_view> effects;
  std::optional<std::string_view> replay;
};

// A text over its limit fails its rule whatever the rest of it holds, so
// one byte past the limit is all that is kept of it.
json::Status read_capped(json::Reader& r, std::size_t limit, std::string& out) {
  // The extra byte keeps the failure visible: a title of 600 bytes is stored as 513, which
  // `Metadata::check` still finds above 512. The cut may split a multi-byte character, which is
  // why `check` has to test sizes before it decodes or lowercases anything.
  auto text = r.read_str();
  if (!text) return std::unexpected(std::move(text.error()));
  out.assign(text->substr(0, limit + 1));
  return {};
}

json::Status read_tags(json::Reader& r, std::vector<std::string>& tags) {
  tags.clear();
  auto n = json::read_array(r, "a sequence", [&](std::size_t i, json::Reader& v) -> json::Status {
    // Indexes 0 to 32 are stored, so a longer list ends up with 33 entries, just enough to fail
    // the limit of 32. Later elements are read and dropped, which bounds the memory a huge list
    // can take.
    if (i > kMaxTags) {  // the count already fails; the element must still be a string
      auto text = v.read_str();
      if (!text) return std::unexpected(std::move(text.error()));
      return {};
    }
    tags.emplace_back();
    return read_capped(v, kTagMaxBytes, tags.back());
  });
  if (!n) return std::unexpected(std::move(n.error()));
  return {};
}

json::Status read_metadata(json::Reader& r, Metadata& metadata) {
  metadata = Metadata{};
  return json::read_record(r, kMetadataRecord, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return read_capped(v, kTitleMaxBytes, metadata.title);
      case 1: return read_capped(v, kDescriptionMaxBytes, metadata.description);
      case 2: return read_tags(v, metadata.tags);
      default: return v.read(metadata.favorite);
    }
  });
}

json::Status read_raw(json::Reader& r, std::string_view& out) {
  auto raw = r.read_raw();
  if (!raw) return std::unexpected(std::move(raw.error()));
  out = raw->text;
  return {};
}

// A null is consumed here and clears `out`; for other values the raw text is taken, so an empty
// object still counts as present.
json::Status read_optional_raw(json::Reader& r, std::optional<std::string_view>& out) {
  auto null = r.read_if_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  std::string_view text;
  if (auto s = read_raw(r, text); !s) return s;
  out = text;
  return {};
}

// `from_json` has tested the same byte limit before this call, so an oversized document gets the
// preset's own message and not a reader error.
Result<Wire, json::Error> read_wire(std::string_view bytes) {
  return json::read_document(bytes, {.max_bytes = kPresetMaxBytes, .max_depth = kPresetMaxDepth},
                             [](json::Reader& r) -> Result<Wire, json::Error> {
                               Wire wire;
                               auto s = json::read_record(r, kPresetRecord,
                                                          [&](std::size_t field, json::Reader& v) -> json::Status {
                                                            switch (field) {
                                                              case 0: return v.read(wire.version);
                                                              case 1: return read_metadata(v, wire.metadata);
                                                              case 2: return read_raw(v, wire.patch);
                                                              case 3: return read_optional_raw(v, wire.recipe);
                                                              case 4: return read_optional_raw(v, wire.creation);
                                                              case 5: return read_optional_raw(v, wire.effects);
                                                              default: return read_optional_raw(v, wire.replay);
                                                            }
                                                          });
                               if (!s) return std::unexpected(std::move(s.error()));
                               return wire;
                             });
}

bool versions_agree(const Wire& w) {
  if (w.version < kOldestPresetVersion || w.version > kNewestPresetVersion) return false;
  if (w.effects && w.version < 2) return false;
  // Replay and version 3 imply each other: version 3 without a replay fails, and so does version 2
  // with one.
  if (w.replay.has_value() != (w.version == 3)) return false;
  // A replay needs the variation recipe beside it and rules out a creation recipe.
  if (w.replay && (!w.recipe || w.creation)) return false;
  // A version 2 document must use at least one optional member; a bare one is refused, while a
  // bare version 1 passes.
  if (w.version == 2 && !w.effects && !w.recipe && !w.creation) return false;
  return true;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Works on decoded characters because continuation bytes overlap the control range: É is C3 89,
// and a test byte by byte would take 89 for a control.
bool has_control(std::string_view text) {
  while (!text.empty()) {
    auto d = base::utf8::decode(text);
    if (!d) return false;  // the JSON reader passes only well-formed UTF-8
    if (is_control(d->scalar)) return true;
    text.remove_prefix(d->length);
  }
  return false;
}

LibraryError preset_error(std::string_view text) { return LibraryError::preset(std::string(text)); }

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

Result<void, LibraryError> Metadata::check(const Metadata& metadata) {
  using namespace preset_message;
  // Trimming only decides whether the title is blank. The size counts the untrimmed bytes, and the
  // title is kept with its spaces.
  if (metadata.title.size() > kTitleMaxBytes || base::utf8::trim(metadata.title).empty()) {
    return std::unexpected(preset_error(kTitle));
  }
  if (metadata.description.size() > kDescriptionMaxBytes || metadata.tags.size() > kMaxTags) {
    return std::unexpected(preset_error(kDescriptionOrTags));
  }
  std::set<std::string> lowered;
  for (const std::string& tag : metadata.tags) {
    // The size test must stay first, since `to_lowercase` needs well-formed UTF-8 and an overlong
    // tag may have been cut inside a character. A failed insert means a duplicate: "Pad" and "pad"
    // both become "pad", whereas " pad" keeps its space and differs.
    if (tag.size() > kTagMaxBytes || base::utf8::trim(tag).empty() ||
        !lowered.insert(preset::to_lowercase(tag)).second) {
      return std::unexpected(preset_error(kTags));
    }
  }
  if (has_control(metadata.title)) return std::unexpected(preset_error(kControls));
  for (const std::string& tag : metadata.tags) {
    if (has_control(tag)) return std::unexpected(preset_error(kControls));
  }
  return {};
}

Result<Preset, LibraryError> Preset::from_json(std::string_view bytes) {
  using namespace preset_message;
  if (bytes.size() > kPresetMaxBytes) return std::unexpected(preset_error(kTooLarge));
  auto wire = read_wire(bytes);
  // Reader failures stay a `json::Error`, which keeps their position in the text.
  if (!wire) return std::unexpected(LibraryError{std::move(wire.error())});
  if (!versions_agree(*wire)) return std::unexpected(preset_error(kVersion));
  if (wire->effects && wire->effects->size() > kEmbeddedEffectsMaxBytes) {
    return std::unexpected(preset_error(kEffectsTooLarge));
  }
  if (auto s = Metadata::check(wire->metadata); !s) return std::unexpected(std::move(s.error()));
  if (wire->patch.size() > kEmbeddedPatchMaxBytes) return std::unexpected(preset_error(kPatchTooLarge));
  // Only versions 1 and 2 can fail here, because `versions_agree` has already refused a creation
  // recipe in version 3.
  if (wire->recipe && wire->creation) return std::unexpected(preset_error(kBothRecipes));

  Preset preset;
  preset.version = wire->version;
  preset.metadata = std::move(wire->metadata);
  preset.patch = std::string(wire->patch);
  preset.recipe = owned(wire->recipe);
  preset.creation = owned(wire->creation);
  preset.effects = owned(wire->effects);
  preset.replay = owned(wire->replay);
  return preset;
}

Result<Preset, LibraryError> Preset::from_json(std::span<const std::uint8_t> bytes) {
  return from_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<PresetSummary, LibraryError> Preset::summary_from_json(std::string_view bytes) {
  auto preset = from_json(bytes);
  if (!preset) return std::unexpected(std::move(preset.error()));
  // At most one of the two is set after `from_json`, so the order of these tests does not affect
  // the result.
  const RecipeKind kind = preset->recipe     ? RecipeKind::variation
                          : preset->creation ? RecipeKind::creation
                                             : RecipeKind::none;
  return PresetSummary{std::move(preset->metadata), kind};
}

Result<PresetListing, LibraryError> Preset::listing_from_json(std::string_view bytes) {
  auto summary = summary_from_json(bytes);
  if (!summary) return std::unexpected(std::move(summary.error()));
  return PresetListing{std::move(summary->metadata), summary->recipe != RecipeKind::none};
}

}  // namespace qz::sound_design
