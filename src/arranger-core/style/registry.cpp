/*
 * Turns constant tables into StyleManifest values and collects them in a StyleRegistry that is
 * searched by id. Each manifest starts in from_catalog_entry(), which joins a family's table row
 * with its engine profile; the sub-genre and compatibility builders then overwrite what differs
 * and inherit the rest. Family codes index the tables directly, so row order is part of the data.
 * The shared lists and registry are function-local statics built on demand: shared_registry()
 * pulls in both lists, and these pull in family_profiles().
 */
#include "arranger-core/style/registry.hpp"

#include <utility>

#include "arranger-core/style/feel_codes.hpp"
#include "base/check.hpp"

namespace qz::arranger {

namespace {

using F = GenreFamily;
using G = StyleMenuGroup;
using P = PhraseRecipe;

struct FamilyTexts {
  std::string_view english_name;  // also the genre text
  std::string_view english_description;
  std::array<std::string_view, 4> english_tags;  // empty entries unused
  std::string_view chinese_name;
  std::string_view chinese_description;
  std::array<std::string_view, 4> chinese_tags;
};

// Holds what is specific to a family except its engine numbers, which sit in kEngineRows. Families
// may share a menu group but not a recipe: Indie, Punk and Alternative are all under G::Rock, each
// with its own phrase recipe.
struct FamilyRow {
  FamilyTexts texts;
  float minimum_bpm;
  float preferred_bpm;
  float maximum_bpm;
  StyleMenuGroup menu_group;
  PhraseRecipe phrase_recipe;
  TimbreProfile timbre;
};

// Indexed by the numeric GenreFamily value, so rows must stay in family code order and in step
// with kEngineRows. A swapped pair would still compile but give one family another's texts, tempos
// and timbre. In every row the tempos rise from minimum through preferred to maximum, as in 70,
// 128, 200 for Rock.
constexpr std::array<FamilyRow, kGenreFamilyCount> kFamilyRows{{
    {{"Rock",
      "Driving eighth-note bass and a firm backbeat.",
      {"driving", "backbeat", "guitar"},
      "摇滚",
      "推进感八分贝斯，配以扎实反拍。",
      {"推进", "反拍", "吉他"}},
     70,
     128,
     200,
     G::Rock,
     P::Rock,
     {1, {0.58f, 0.7f, 0.58f, 0.52f, 0}, {0.74f, 0.42f, 2}}},
    {{"Pop",
      "Even pocket with a four-on-the-floor foundation.",
      {"polished", "four-on-the-floor", "pocket"},
      "流行",
      "均衡律动，四踩底鼓稳定推进。",
      {"精致", "四踩", "律动"}},
     65,
     112,
     175,
     G::Pop,
     P::Pop,
     {1, {0.72f, 0.56f, 0.44f, 0.26f, 4}, {0.68f, 0.65f, 3}}},
    {{"Blues",
      "Loose walking movement with a restrained swung backbeat.",
      {"shuffle", "walking", "swing"},
      "布鲁斯",
      "松弛的行走贝斯，配以克制的摇摆反拍。",
      {"摇摆", "行走贝斯", "律动"}},
     45,
     96,
     190,
     G::Blues,
     P::Blues,
     {1, {0.35f, 0.76f, 0.66f, 0.62f, 1}, {0.38f, 0.66f, 1}}},
    {{"Metal",
      "Dense low-register bass and double-kick momentum.",
      {"heavy", "double-kick", "aggressive"},
      "金属",
      "低音区密集贝斯，双踩底鼓强力推进。",
      {"厚重", "双踩", "强劲"}},
     75,
     150,
     260,
     G::Metal,
     P::Metal,
     {1, {0.56f, 0.95f, 0.5f, 0.4f, 3}, {0.88f, 0.28f, 2}}},
    {{"Indie",
      "Open pocket with dynamic post-rock drum movement.",
      {"dynamic", "open", "post-rock"},
      "独立",
      "开阔律动，鼓组带有动态的后摇起伏。",
      {"动态", "开阔", "后摇"}},
     55,
     106,
     180,
     G::Rock,
     P::Indie,
     {1, {0.48f, 0.6f, 0.78f, 0.58f, 1}, {0.52f, 0.7f, 2}}},
    {{"Funk",
      "Syncopated octave bass with ghost-note drum detail.",
      {"syncopated", "ghost-notes", "octaves"},
      "放克",
      "切分八度贝斯，鼓组加入幽灵音细节。",
      {"切分", "幽灵音", "八度"}},
     65,
     104,
     155,
     G::Funk,
     P::Funk,
     {1, {0.75f, 0.67f, 0.25f, 0.48f, 2}, {0.76f, 0.28f, 1}}},
    {{"Punk",
      "Eighth-note bass and a D-beat kick pattern with strong snare backbeats.",
      {"fast", "direct", "backbeat"},
      "朋克",
      "八分贝斯与 D-beat 底鼓，军鼓反拍突出。",
      {"快速", "直接", "反拍"}},
     90,
     172,
     260,
     G::Rock,
     P::Punk,
     {1, {0.82f, 0.78f, 0.2f, 0.6f, 2}, {0.9f, 0.2f, 2}}},
    {{"Country",
      "Two-beat root/fifth bass and an eighth-note snare train with backbeat accents.",
      {"two-beat", "restrained", "roots"},
      "乡村",
      "二拍根音五度贝斯，八分军鼓火车节奏与反拍重音。",
      {"二拍", "克制", "根源"}},
     55,
     108,
     190,
     G::Country,
     P::Country,
     {1, {0.68f, 0.55f, 0.52f, 0.44f, 0}, {0.62f, 0.55f, 1}}},
    {{"Alternative",
      "Brooding sustained bass with wide, forceful drums.",
      {"dynamic", "build", "driving"},
      "另类",
      "持续低沉的贝斯，配以宽阔有力的鼓组。",
      {"动态", "渐强", "推进"}},
     55,
     118,
     210,
     G::Rock,
     P::Alternative,
     {1, {0.44f, 0.82f, 0.72f, 0.7f, 3}, {0.48f, 0.8f, 3}}},
    {{"Jazz",
      "Connected acoustic walking bass, swing ride and sparse snare comping.",
      {"walking", "swing", "acoustic", "ride"},
      "爵士",
      "连贯的原声行进贝斯, 摇摆叮叮镲与疏落军鼓应答。",
      {"行进贝斯", "摇摆", "原声", "叮叮镲"}},
     45,
     132,
     280,
     G::Jazz,
     P::Jazz,
     {1, {0.52f, 0.58f, 0.62f, 0.5f, 5}, {0.42f, 0.58f, 0}}},
}};

// Engine groups in family code order. The groove feel is filled in by
// family_profiles() because a Feel value is built at run time.
struct EngineRow {
  std::uint32_t feel;  // feel_codes kind, kNone for no feel
  float swing, bass_intensity, drum_intensity, octave_chance, fill_probability, fill_density, humanize_scale;
  std::uint8_t bass_pattern, drum_pattern, bass_subdivisions, drum_subdivisions, bass_variation, drum_variation;
};

// Read by position: Rock's closing 1, 1, 2, 4, 7, 8 means bass and drum pattern 1, bass
// subdivisions 2, drum subdivisions 4, bass variation 7 and drum variation 8. Feel and swing are
// set independently: Blues has both (triplet, 0.12), Pop has swing 0.01 without a feel, and Jazz
// has a swing feel with swing 0.
constexpr std::array<EngineRow, kGenreFamilyCount> kEngineRows{{
    {feel_codes::kNone, 0.0f, 1.0f, 1.0f, 0.08f, 0.62f, 0.72f, 0.7f, 1, 1, 2, 4, 7, 8},
    {feel_codes::kNone, 0.01f, 0.9f, 0.88f, 0.06f, 0.48f, 0.52f, 0.42f, 5, 5, 2, 4, 4, 5},
    {feel_codes::kTriplet, 0.12f, 0.86f, 0.8f, 0.04f, 0.58f, 0.58f, 0.92f, 3, 1, 1, 2, 9, 8},
    {feel_codes::kNone, 0.0f, 1.08f, 1.08f, 0.12f, 0.72f, 0.88f, 0.3f, 4, 4, 4, 4, 5, 6},
    {feel_codes::kNone, 0.025f, 0.84f, 0.8f, 0.1f, 0.56f, 0.64f, 1.0f, 5, 6, 2, 2, 10, 10},
    {feel_codes::kNone, 0.055f, 1.02f, 0.94f, 0.24f, 0.66f, 0.78f, 0.86f, 2, 2, 4, 4, 12, 12},
    {feel_codes::kStraight, 0.0f, 1.1f, 1.08f, 0.03f, 0.52f, 0.68f, 0.46f, 1, 7, 2, 2, 5, 7},
    {feel_codes::kStraight, 0.0f, 0.82f, 0.72f, 0.05f, 0.42f, 0.44f, 0.82f, 6, 8, 1, 2, 7, 7},
    {feel_codes::kNone, 0.015f, 0.94f, 0.92f, 0.12f, 0.7f, 0.8f, 0.94f, 1, 6, 2, 4, 10, 11},
    {feel_codes::kSwing, 0.0f, 0.88f, 1.08f, 0.0f, 0.5f, 0.58f, 0.7f, 7, 9, 1, 2, 6, 9},
}};

// The family picks the manifest a row starts from; the menu group sets where it is listed and its
// genre text. The two differ only for blues-rock, which starts from Rock but is grouped under
// Blues.
constexpr std::array<StyleCatalogEntry, registry::kCompatibilityRowCount> kCompatibilityRows{{
    {"britpop", "Britpop", "英伦摇滚", "Quarter-note bass drive; hats open into a ride-led answer.", F::Rock, G::Rock,
     P::Britpop, "四分贝斯推进，镲片在回应乐句转向叮叮镲。"},
    {"pop-ballad", "Pop Ballad", "流行抒情", "Long bass notes, sparse kick and side-stick backbeats.", F::Pop, G::Pop,
     P::PopBallad, "长音贝斯、疏落底鼓与边击反拍。"},
    {"disco-pop", "Disco Pop", "迪斯科流行", "Four-on-the-floor kick, offbeat open hats and octave bass.", F::Pop,
     G::Pop, P::DiscoPop, "四踩底鼓、弱拍开镲与八度贝斯。"},
    {"slow-blues", "Slow Blues", "慢板布鲁斯", "Sustained two-beat bass and spacious shuffled drum answers.", F::Blues,
     G::Blues, P::SlowBlues, "二拍长音贝斯，留有空间的摇摆鼓组回应。"},
    {"blues-rock", "Blues Rock", "布鲁斯摇滚", "Shuffled eighth-note bass drive and firm snare backbeats.", F::Rock,
     G::Blues, P::BluesRock, "摇摆八分贝斯推进，军鼓反拍扎实。"},
    {"jazz-two-feel", "Jazz Two-Feel", "二拍爵士", "Half-note acoustic bass; the ride opens up at phrase endings.",
     F::Jazz, G::Jazz, P::JazzTwoFeel, "二分原声贝斯，句末叮叮镲增加摇摆细分。"},
    {"jazz-ballad", "Jazz Ballad", "爵士抒情",
     "Spacious acoustic bass, quarter-note ride and quiet side-stick comping.", F::Jazz, G::Jazz, P::JazzBallad,
     "舒展的原声贝斯、四分叮叮镲与轻奏边击伴奏。"},
}};

const FamilyRow& family_row(GenreFamily family) { return kFamilyRows[static_cast<std::size_t>(family)]; }

// Copies the used tags in order. Short lists leave empty views in the four slots, so Rock yields
// three strings and Jazz four.
std::vector<std::string> tag_list(const std::array<std::string_view, 4>& tags) {
  std::vector<std::string> list;
  for (std::string_view tag : tags) {
    if (!tag.empty()) list.emplace_back(tag);
  }
  return list;
}

// kNone and codes without a case give nullopt, which leaves the engine without a groove feel.
std::optional<rhythm::Feel> feel_of(std::uint32_t code) {
  switch (code) {
    case feel_codes::kStraight: return feel_codes::straight();
    case feel_codes::kSwing: return feel_codes::swing(2.0f);
    case feel_codes::kTriplet: return feel_codes::triplet();
    default: return std::nullopt;
  }
}

// The catalog-specific groove feel of a built-in sub-genre.
rhythm::Feel subgenre_feel(Subgenre s) {
  // Unlike feel_of(), this always yields a feel. A sub-genre without a case here becomes straight
  // whatever its family, so a new Blues-family style would not pick up the triplet feel of the
  // Blues row.
  switch (s) {
    case Subgenre::Blues:
    case Subgenre::BluesRock: return feel_codes::triplet();
    case Subgenre::Jazz:
    case Subgenre::Bebop:
    case Subgenre::CoolJazz: return feel_codes::swing(2.0f);
    default: return feel_codes::straight();
  }
}

}  // namespace

StyleManifest StyleManifest::from_catalog_entry(const FamilyProfile& profile) {
  const FamilyRow& row = family_row(profile.family);
  StyleManifest m;
  m.id = keyword(profile.family);
  m.schemaVersion = 2;
  m.recipeRevision = 3;
  // Manifests built from these tables name one recipe kind at a time: a phrase recipe here, a
  // catalog recipe in builtin_manifests_from_subgenres().
  m.catalogRecipe = std::nullopt;
  m.phraseRecipe = row.phrase_recipe;
  m.metadata.displayName = std::string(row.texts.english_name);
  m.metadata.description = std::string(row.texts.english_description);
  m.metadata.genre = std::string(row.texts.english_name);
  m.metadata.tags = tag_list(row.texts.english_tags);
  m.metadata.defaultLocale = registry::default_locale();
  m.metadata.localizations.emplace("zh-CN", registry::family_localization(profile.family));
  m.supportedTimeSignatures = registry::default_meters();
  m.engine = profile.engine;
  m.timbre = row.timbre;
  m.minimumBpm = row.minimum_bpm;
  m.preferredBpm = row.preferred_bpm;
  m.maximumBpm = row.maximum_bpm;
  m.menuGroup = row.menu_group;
  return m;
}

// Both checks run before the first change, which is what keeps the registry untouched on an error.
// An id held by a compatibility manifest is refused too, so one id cannot name two styles.
Result<void, StyleRegistryError> StyleRegistry::register_manifest(StyleManifest manifest) {
  if (auto valid = StyleManifest::validate(manifest); !valid) return valid;
  if (built_in_.contains(manifest.id) || compatibility_.contains(manifest.id)) {
    return std::unexpected(StyleRegistryError::duplicate_style_id(manifest.id));
  }
  order_.push_back(manifest.id);
  // The key is a separate copy because the manifest, id included, is moved from in the same
  // emplace call.
  std::string key = manifest.id;
  built_in_.emplace(std::move(key), std::move(manifest));
  return {};
}

// The std::less<> comparator lets both maps be searched with the string_view directly; a string is
// built only for the error. The returned pointer aims into a map node, which later insertions do
// not move.
Result<const StyleManifest*, StyleRegistryError> StyleRegistry::lookup(std::string_view id) const {
  if (auto found = built_in_.find(id); found != built_in_.end()) return &found->second;
  if (auto found = compatibility_.find(id); found != compatibility_.end()) return &found->second;
  return std::unexpected(StyleRegistryError::unknown_style_id(std::string(id)));
}

// Built-ins go through register_manifest() and so also enter order(). Compatibility manifests are
// written straight to their own map: lookup() finds them, but order() does not list them.
StyleRegistry build_style_registry_from(std::span<const StyleManifest> built_in,
                                        std::span<const StyleManifest> compatibility) {
  StyleRegistry reg;
  for (const StyleManifest& manifest : built_in) {
    const auto done = reg.register_manifest(manifest);
    QZ_CHECK(done, "built-in style manifests must remain valid and unique: %s", message(done.error()).c_str());
  }
  for (const StyleManifest& manifest : compatibility) {
    // A built-in with the same id wins, and the skipped manifest is not validated.
    if (reg.built_in_.contains(manifest.id)) continue;
    const auto valid = StyleManifest::validate(manifest);
    QZ_CHECK(valid, "compatibility manifests must remain valid: %s", message(valid.error()).c_str());
    // Among compatibility manifests that share an id the last one wins, so the order of the input
    // list matters.
    reg.compatibility_.insert_or_assign(manifest.id, manifest);
  }
  return reg;
}

namespace registry {

std::span<const StyleCatalogEntry, kCompatibilityRowCount> compatibility_rows() { return kCompatibilityRows; }

// The profiles are built once in static storage, so the returned span stays valid after the call.
std::span<const FamilyProfile, kGenreFamilyCount> family_profiles() {
  static const std::array<FamilyProfile, kGenreFamilyCount> profiles = [] {
    std::array<FamilyProfile, kGenreFamilyCount> built{};
    for (std::size_t code = 0; code < kGenreFamilyCount; ++code) {
      const EngineRow& e = kEngineRows[code];
      // Values are passed by position and must follow StyleEngine's member order. Many neighbours
      // share a type, so swapping two of them would still compile.
      built[code] = FamilyProfile{
          static_cast<GenreFamily>(code),
          StyleEngine{feel_of(e.feel), e.swing, e.bass_intensity, e.drum_intensity, e.octave_chance, e.fill_probability,
                      e.fill_density, e.humanize_scale, e.bass_pattern, e.drum_pattern, e.bass_subdivisions,
                      e.drum_subdivisions, e.bass_variation, e.drum_variation}};
    }
    return built;
  }();
  return profiles;
}

std::string default_locale() { return "en"; }

std::vector<rhythm::TimeSignature> default_meters() {
  return {{3, 4}, {4, 4}, {6, 8}, {5, 4}, {7, 8}, {9, 8}, {11, 8}};
}

StyleLocalization family_localization(GenreFamily family) {
  const FamilyTexts& t = family_row(family).texts;
  return StyleLocalization{std::string(t.chinese_name), std::string(t.chinese_description), std::string(t.chinese_name),
                           tag_list(t.chinese_tags)};
}

// Each sub-genre starts as its family's manifest. Tempo range, timbre and the engine values other
// than feel and swing are inherited, so editing a family row also changes its sub-genres.
std::vector<StyleManifest> builtin_manifests_from_subgenres() {
  std::vector<StyleManifest> manifests;
  manifests.reserve(kSubgenreCount);
  const auto profiles = family_profiles();
  for (std::uint8_t code = 0; code < kSubgenreCount; ++code) {
    // Dereferenced without a test, so every code below kSubgenreCount must map to a sub-genre.
    const Subgenre s = *subgenre_from_code(code);
    const StyleMenuGroup group = menu_group(s);
    StyleManifest m = StyleManifest::from_catalog_entry(profiles[static_cast<std::size_t>(family(s))]);
    // None of these seven repeats a default meter, so the list ends with fourteen distinct
    // entries.
    for (rhythm::TimeSignature meter :
         {rhythm::TimeSignature{2, 4}, rhythm::TimeSignature{3, 8}, rhythm::TimeSignature{7, 4},
          rhythm::TimeSignature{8, 4}, rhythm::TimeSignature{10, 4}, rhythm::TimeSignature{11, 4},
          rhythm::TimeSignature{12, 8}}) {
      m.supportedTimeSignatures.push_back(meter);
    }
    m.id = std::string(id(s));
    m.menuGroup = group;
    m.metadata.displayName = std::string(catalog::english_display_name(s));
    m.metadata.description = std::string(catalog::english_description(s));
    m.metadata.genre = std::string(catalog::english_group_name(group));
    // Reads m.id, so the id must be replaced first; otherwise the tag would be the family's
    // keyword.
    m.metadata.tags = {m.id, "bass", "drums"};
    // emplace does not overwrite an existing key. Without the clear, the family's zh-CN entry
    // would stay and the sub-genre's would be dropped.
    m.metadata.localizations.clear();
    m.metadata.localizations.emplace(
        "zh-CN",
        StyleLocalization{std::string(catalog::chinese_display_name(s)), std::string(catalog::chinese_description(s)),
                          std::string(catalog::chinese_group_name(group)), std::nullopt});
    m.phraseRecipe = std::nullopt;
    m.catalogRecipe = s;
    m.recipeRevision = 4;
    // The feel is chosen per sub-genre, so the family's swing amount is reset with it; a
    // Blues-family style would otherwise keep 0.12 from kEngineRows.
    m.engine.grooveFeel = subgenre_feel(s);
    m.engine.swing = 0.0f;
    manifests.push_back(std::move(m));
  }
  return manifests;
}

// Rows keep more of the family than sub-genres do: tags in both languages, the default meters,
// recipe revision 3 and the tempo range. Blues Rock therefore has Rock's tags and its 70 to 200
// range, although its genre text names the Blues group.
std::vector<StyleManifest> compatibility_manifests(std::span<const StyleCatalogEntry> rows) {
  std::vector<StyleManifest> manifests;
  manifests.reserve(rows.size());
  const auto profiles = family_profiles();
  for (const StyleCatalogEntry& row : rows) {
    StyleManifest m = StyleManifest::from_catalog_entry(profiles[static_cast<std::size_t>(row.family)]);
    m.id = std::string(row.id);
    m.menuGroup = row.menu_group;
    m.metadata.displayName = std::string(row.english_name);
    m.metadata.description = std::string(row.english_description);
    m.metadata.genre = std::string(catalog::english_group_name(row.menu_group));
    StyleLocalization& zh = m.metadata.localizations.at("zh-CN");
    zh.displayName = std::string(row.chinese_name);
    zh.description = std::string(row.chinese_description);
    zh.genre = std::string(catalog::chinese_group_name(row.menu_group));
    m.phraseRecipe = row.phrase_recipe;
    // Adjusts the family engine only where a recipe needs it. Britpop and Pop Ballad go from 4
    // drum subdivisions to 2, while Disco Pop keeps Pop's 4. Jazz Two-Feel reaches the default and
    // keeps the Jazz engine unchanged.
    switch (row.phrase_recipe) {
      case P::Britpop:
      case P::PopBallad:
        m.engine.drum_subdivisions = 2;
        m.engine.grooveFeel = feel_codes::straight();
        m.engine.swing = 0.0f;
        break;
      case P::DiscoPop:
        m.engine.grooveFeel = feel_codes::straight();
        m.engine.swing = 0.0f;
        break;
      // The Blues row already has 2, so this pins the value should the row change; the triplet
      // feel and 0.12 swing stay.
      case P::SlowBlues: m.engine.drum_subdivisions = 2; break;
      case P::BluesRock:
        m.engine.grooveFeel = feel_codes::triplet();
        m.engine.swing = 0.0f;
        // The timbre comes from Blues, while patterns, intensities and subdivisions remain those
        // of the Rock row.
        m.timbre = family_row(GenreFamily::Blues).timbre;
        break;
      case P::JazzBallad: m.engine.drum_subdivisions = 1; break;
      default: break;
    }
    manifests.push_back(std::move(m));
  }
  return manifests;
}

// Each call returns a new registry with its own copies of the manifests; shared_registry() keeps
// the single shared one.
StyleRegistry build_style_registry() {
  return build_style_registry_from(builtin_manifests(), compatibility_manifest_list());
}

const std::vector<StyleManifest>& builtin_manifests() {
  // Function-local statics: one caller builds, concurrent callers wait.
  static const std::vector<StyleManifest> manifests = builtin_manifests_from_subgenres();
  return manifests;
}

// Family manifests come first, so a catalog row with a family's id would replace that family in
// the registry.
const std::vector<StyleManifest>& compatibility_manifest_list() {
  static const std::vector<StyleManifest> manifests = [] {
    std::vector<StyleManifest> list;
    for (const FamilyProfile& profile : family_profiles()) {
      list.push_back(StyleManifest::from_catalog_entry(profile));
    }
    for (StyleManifest& m : compatibility_manifests(compatibility_rows())) {
      list.push_back(std::move(m));
    }
    return list;
  }();
  return manifests;
}

// The builders called from here must not call back into this function, because re-entering a
// static's initialisation is undefined behaviour.
const StyleRegistry& shared_registry() {
  static const StyleRegistry shared = build_style_registry();
  return shared;
}

}  // namespace registry

namespace catalog {

// Builds a new list on each call, without the family manifests that compatibility_manifest_list()
// puts in front.
std::vector<StyleManifest> builtin_style_entries() {
  return registry::compatibility_manifests(registry::compatibility_rows());
}

}  // namespace catalog

}  // namespace qz::arranger
