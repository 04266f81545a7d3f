/*
 * Checks the JSON form of the performance document in both directions, comparing exact text on the
 * way out and resulting values on the way in. Small helpers build a document around one take and
 * read it back without validation, so that most tests judge the reader alone. Tests that go
 * through to_json and parse_json add the validation step and the limits on size and nesting.
 * Table-driven tests list the accepted and the refused forms, and the name of a case identifies it
 * when it fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "player-core/session/document/document.hpp"

namespace qz::player {
namespace {

// The tests create, write and parse with this one request, so the default document is checked
// against the same request it was built from.
const ChartRequest& request() { return ChartRequest::program(); }

// The exact bytes of a default take. `style`, `sound` and `variations` are missing because a
// default take omits them, while `shaping` is written even at its defaults.
const std::string kDefaultTake =
    R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"scene":0,"density":0.34,"effort":0.38,)"
    R"("hand":"natural","shaping":{"balance":0.5,"ring":1.0},"take":0})";
// Built from kDefaultTake during start-up. Such constants are initialised in the order they are
// defined within a source file, so this one has to stay below it.
const std::string kDefaultDocument = R"({"version":1,"role":"keys","takes":[)" + kDefaultTake + "," + kDefaultTake +
                                     R"(],"alternate":false,"level":0.85,"follow":true})";

// Puts the given text in the first slot and a valid default take in the second, so a refusal comes
// from the take under test.
std::string document_with_take(const std::string& take) {
  return R"({"version":1,"role":"keys","takes":[)" + take + "," + kDefaultTake +
         R"(],"alternate":false,"level":0.85,"follow":true})";
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// failed write the string is empty, and the caller's own comparison fails too.
std::string take_json(const Settings& s) {
  std::string out;
  EXPECT_TRUE(Settings::write_json(s, out).has_value());
  return out;
}

// Reads the text as a bare document without validating it.
Result<Document, std::string> read(std::string_view text) {
  // Only the size limit is given; the nesting limit that parse_json sets has its own test.
  // Trailing text is still refused at this level.
  auto d = json::read_document(text, {.max_bytes = kMaxDocumentBytes},
                               [](json::Reader& r) { return Document::read_json(r); });
  if (!d) return std::unexpected(json::message(d.error()));
  return std::move(*d);
}

// Compares `level` with plain ==, which suits a round trip that must return the identical number;
// a NaN would never compare equal.
bool equal(const Document& a, const Document& b) {
  return a.version == b.version && a.role == b.role && a.alternate == b.alternate && a.level == b.level &&
         a.follow == b.follow && Settings::equals(a.takes[0], b.takes[0]) && Settings::equals(a.takes[1], b.takes[1]);
}

TEST(DocumentJson, DefaultDocumentBytesAndRoundTrip) {
  const Document d = Document::create(request());
  auto text = Document::to_json(d, request());
  ASSERT_TRUE(text.has_value()) << text.error();
  // Comparing the whole text pins the key order, the compact layout and the number format at once,
  // so any change to what is written shows up here.
  EXPECT_EQ(*text, kDefaultDocument);
  auto back = Document::parse_json(*text, request());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(equal(*back, d));
}

// Covers the keys that a default take omits, setting them in turn. Each text is matched around the
// changed key, and the takes with a style, a factory patch and a user patch are also read back.
TEST(DocumentJson, OptionalTakeKeysAreWrittenOnlyWhenSet) {
  Settings s = Settings::from_request(request());
  s.style = arranger::Subgenre::JazzFusion;
  const std::string styled = take_json(s);
  // The neighbouring keys are part of the searched text, so this also checks that `style` sits
  // between `scene` and `density`.
  EXPECT_NE(styled.find(R"("scene":0,"style":"jazz_fusion","density":0.34)"), std::string::npos) << styled;
  auto back = read(document_with_take(styled));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->takes[0]->style, arranger::Subgenre::JazzFusion);
  // Fixes the style's numeric code as well as its name. The reader finds a style by its position
  // in a table ordered by code, so a shifted code would show here.
  EXPECT_EQ(static_cast<int>(*back->takes[0]->style), 24);

  s = Settings::from_request(request());
  // A single flag differs from the default, yet the whole sound object must appear with all six
  // channels written out.
  s.sound.kit.channels[1].solo = true;
  EXPECT_EQ(
      take_json(s),
      R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"scene":0,"density":0.34,"effort":0.38,)"
      R"("hand":"natural","shaping":{"balance":0.5,"ring":1.0},"sound":{"patch":"direct","bypass":false,)"
      R"("kit":{"channels":[{"db":0,"pan":0,"mute":false,"solo":false},{"db":0,"pan":0,"mute":false,"solo":true},)"
      R"({"db":0,"pan":0,"mute":false,"solo":false},{"db":0,"pan":0,"mute":false,"solo":false},)"
      R"({"db":0,"pan":0,"mute":false,"solo":false},{"db":0,"pan":0,"mute":false,"solo":false}]}},"take":0})");

  s = Settings::from_request(request());
  // The name mixes characters that need escaping, the quotes and the tab, with a slash and a
  // two-byte UTF-8 character that must pass through unchanged.
  s.sound.patch = sound_design::ProgramKey::local("Felt \"Tines\"\t/\xC3\xA9");
  s.sound.kit.channels[0] = Channel{-12, -100, true, false};
  s.variations = {Variation{Beats{2, 6}, 7}};
  const std::string factory = take_json(s);
  // The two UTF-8 bytes stand in an ordinary literal between the raw ones, because a raw string
  // would keep the backslashes as text.
  EXPECT_NE(factory.find(R"("patch":{"factory":"Felt \"Tines\"\t/)"
                         "\xC3\xA9"
                         R"("})"),
            std::string::npos)
      << factory;
  EXPECT_NE(factory.find(R"({"db":-12,"pan":-100,"mute":true,"solo":false})"), std::string::npos);
  // The closing brackets are included to check that `variations` is the last key of the take,
  // after `take`.
  EXPECT_NE(factory.find(R"("take":0,"variations":[{"beats":{"first":2,"end":6},"take":7}]})"), std::string::npos);
  back = read(document_with_take(factory));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(Settings::equals(back->takes[0], s));

  std::array<std::uint8_t, 32> digest{};
  // Gives every byte a different value, so a lost or swapped byte cannot go unnoticed. The largest
  // is 31 * 8 = 248, which still fits in a byte.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 8);
  // Only the patch is replaced; the changed channel and the variation from above stay in place and
  // go through the second round trip too.
  s.sound.patch = sound_design::ProgramKey::preset(digest);
  const std::string user = take_json(s);
  EXPECT_NE(user.find(R"("patch":{"user":[0,8,16,24,32,40,48,56,64,72,80,88,96,104,112,120,128,136,144,152,)"
                      R"(160,168,176,184,192,200,208,216,224,232,240,248]})"),
            std::string::npos)
      << user;
  back = read(document_with_take(user));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(Settings::equals(back->takes[0], s));
}

TEST(DocumentJson, NumbersKeepTheirSinglePrecisionForm) {
  Settings s = Settings::from_request(request());
  s.density = 1.0F;
  // 0.1F is not exactly 0.1. Widened to double before printing it would come out as
  // 0.10000000149011612, so the short form shows that it is printed as a float.
  s.effort = 0.1F;
  s.shaping.balance = 0.0F;
  const std::string text = take_json(s);
  EXPECT_NE(text.find(R"("density":1.0,"effort":0.1,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("balance":0.0,)"), std::string::npos) << text;
  // JSON has no NaN, so null must be written. Settings::write_json does not validate, which is why
  // such a value can get this far.
  s.density = std::nanf("");
  EXPECT_NE(take_json(s).find(R"("density":null)"), std::string::npos);
}

TEST(DocumentJson, ReaderAcceptsWhatTheFormAllows) {
  struct Case {
    const char* name;
    std::string take;
  };
  // Each take spells the same defaults in a different way, so one set of checks serves them all.
  // The array of ten stops before `variations`, the only element that may be left off, and holds
  // null in the style's slot. The array of eleven passes {} for the sound and [] for the
  // variations, both of which must come out as defaults.
  const Case cases[] = {
      {"keys in another order",
       R"({"take":0,"hand":"natural","effort":0.38,"density":0.34,"scene":0,"bpm":82,"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7"})"},
      {"unknown keys skipped, even nested",
       R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"extra":{"a":[1,{"b":null}]},"scene":0,"density":0.34,)"
       R"("effort":0.38,"hand":"natural","shaping":{"balance":0.5,"ring":1.0,"other":true},"take":0})"},
      {"style null", R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"scene":0,"style":null,"density":0.34,)"
                     R"("effort":0.38,"hand":"natural","take":0})"},
      {"hand as a one-key object",
       R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"scene":0,"density":0.34,"effort":0.38,"hand":{"natural":null},"take":0})"},
      {"density as an integer",
       R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"scene":0,"density":1,"effort":0.38,"hand":"natural","take":0})"},
      {"array of ten",
       R"(["Cmaj7 | Am7 | Dm7 G7 | Cmaj7",82,0,null,0.34,0.38,"natural",[0.5,1.0],["direct",false,{}],0])"},
      {"array of eleven",
       R"(["Cmaj7 | Am7 | Dm7 G7 | Cmaj7",82,0,null,0.34,0.38,"natural",{"balance":0.5,"ring":1.0},{},0,[]])"},
      {"direct patch as an object",
       R"({"chart":"Cmaj7 | Am7 | Dm7 G7 | Cmaj7","bpm":82,"scene":0,"density":0.34,"effort":0.38,"hand":"natural",)"
       R"("sound":{"patch":{"direct":null},"kit":{}},"take":0})"},
  };
  for (const auto& c : cases) {
    auto d = read(document_with_take(c.take));
    ASSERT_TRUE(d.has_value()) << c.name << ": " << d.error();
    const Settings& s = d->takes[0];
    // 0.5 and 1.0 are also the defaults, so the check holds both for takes that give the shaping
    // and for those that leave it out.
    EXPECT_EQ(s.shaping.balance, 0.5F) << c.name;
    EXPECT_EQ(s.shaping.ring, 1.0F) << c.name;
    EXPECT_TRUE(Sound::is_default(s.sound)) << c.name;
    EXPECT_FALSE(s.style.has_value()) << c.name;
    EXPECT_TRUE(s.variations.empty()) << c.name;
  }
  // Fields that hold a fraction accept whole numbers without a decimal point: 1 becomes 1.0F and 0
  // becomes 0.0F. The reverse does not hold, since `bpm` refuses 82.0.
  auto whole =
      read(document_with_take(R"({"chart":"C","bpm":82,"scene":0,"density":1,"effort":0,"hand":"natural","take":0})"));
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->takes[0]->density, 1.0F);
  EXPECT_EQ(whole->takes[0]->effort, 0.0F);
  // An enum word may also be written as an object with that word as its only key and null as its
  // value.
  auto role = read(R"({"version":1,"role":{"drums":null},"takes":[)" + kDefaultTake + "," + kDefaultTake +
                   R"(],"alternate":false,"level":0.85,"follow":true})");
  ASSERT_TRUE(role.has_value()) << role.error();
  EXPECT_EQ(role->role, InstrumentRole::drums);
  // Channels may be empty or name just some of their fields. -128 for `db` is the lowest value
  // that is read, as -129 is among the refusals.
  auto channel = read(
      document_with_take(R"({"chart":"C","bpm":82,"scene":0,"density":0.34,"effort":0.38,"hand":"natural","take":0,)"
                         R"("sound":{"kit":{"channels":[{},{"solo":true},{"db":-128},{"pan":127},{},{}]}}})"));
  ASSERT_TRUE(channel.has_value()) << channel.error();
  EXPECT_TRUE(channel->takes[0]->sound.kit.channels[1].solo);
  EXPECT_EQ(channel->takes[0]->sound.kit.channels[2].db, -128);
  EXPECT_EQ(channel->takes[0]->sound.kit.channels[3].pan, 127);
  // Whitespace may follow the document, whereas any other trailing text is refused.
  EXPECT_TRUE(read(kDefaultDocument + " \t\r\n").has_value());
}

TEST(DocumentJson, ReaderRefusals) {
  // Holds every required key of a take except `take`, so a case adds that key itself or leaves it
  // out on purpose.
  const std::string chart = R"("chart":"C","bpm":82,"scene":0,"density":0.34,"effort":0.38,"hand":"natural")";
  // `rest` has to begin with a comma, because `chart` ends without one.
  const auto take = [&](const std::string& rest) { return "{" + chart + rest + "}"; };
  struct Case {
    const char* name;
    std::string document;
    const char* message;  // the reader's text, or nullptr for any refusal
  };
  // Whole-number fields refuse 82.0 and 1e2 even though both values are whole. A scene of 300 does
  // not fit its field, while a scene of 3 would be read and left to validation. Skipping unknown
  // keys does not extend to repeating them: the same unknown key twice is an error. The array
  // without shaping ends after seven elements, although objects may omit that key.
  const Case cases[] = {
      {"no hand", document_with_take(R"({"chart":"C","bpm":82,"scene":0,"density":0.34,"effort":0.38,"take":0})"),
       nullptr},
      {"no take", document_with_take("{" + chart + "}"), nullptr},
      {"bpm 82.0",
       document_with_take(
           R"({"chart":"C","bpm":82.0,"scene":0,"density":0.34,"effort":0.38,"hand":"natural","take":0})"),
       nullptr},
      {"bpm 1e2",
       document_with_take(
           R"({"chart":"C","bpm":1e2,"scene":0,"density":0.34,"effort":0.38,"hand":"natural","take":0})"),
       nullptr},
      {"scene 300",
       document_with_take(
           R"({"chart":"C","bpm":82,"scene":300,"density":0.34,"effort":0.38,"hand":"natural","take":0})"),
       nullptr},
      {"db -129", document_with_take(take(R"(,"take":0,"sound":{"kit":{"channels":[{"db":-129},{},{},{},{},{}]}})")),
       nullptr},
      {"five channels", document_with_take(take(R"(,"take":0,"sound":{"kit":{"channels":[{},{},{},{},{}]}})")),
       nullptr},
      {"seven channels", document_with_take(take(R"(,"take":0,"sound":{"kit":{"channels":[{},{},{},{},{},{},{}]}})")),
       nullptr},
      {"unknown key in Sound", document_with_take(take(R"(,"take":0,"sound":{"x":1})")), nullptr},
      {"unknown key in Channel",
       document_with_take(take(R"(,"take":0,"sound":{"kit":{"channels":[{"x":{}},{},{},{},{},{}]}})")), nullptr},
      {"unknown key in KitMix", document_with_take(take(R"(,"take":0,"sound":{"kit":{"x":0}})")), nullptr},
      {"unknown key in Beats",
       document_with_take(take(R"(,"take":0,"variations":[{"beats":{"first":0,"end":1,"x":0},"take":1}])")), nullptr},
      {"unknown key in Variation",
       document_with_take(take(R"(,"take":0,"variations":[{"beats":{"first":0,"end":1},"take":1,"x":0}])")), nullptr},
      {"bare factory", document_with_take(take(R"(,"take":0,"sound":{"patch":"factory"})")), nullptr},
      {"bare user", document_with_take(take(R"(,"take":0,"sound":{"patch":"user"})")), nullptr},
      {"two-key patch", document_with_take(take(R"(,"take":0,"sound":{"patch":{"factory":"a","user":[]}})")), nullptr},
      {"unknown patch", document_with_take(take(R"(,"take":0,"sound":{"patch":"preset"})")), nullptr},
      {"31-byte user",
       document_with_take(take(
           R"(,"take":0,"sound":{"patch":{"user":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}})")),
       nullptr},
      {"direct with a value", document_with_take(take(R"(,"take":0,"sound":{"patch":{"direct":1}})")), nullptr},
      {"style Jazz_fusion", document_with_take(take(R"(,"take":0,"style":"Jazz_fusion")")), nullptr},
      {"duplicate key", document_with_take(take(R"(,"take":0,"take":1)")), nullptr},
      {"duplicate unknown key", document_with_take(take(R"(,"take":0,"later":1,"later":1)")), nullptr},
      {"duplicate unknown key in Shaping", document_with_take(take(R"(,"take":0,"shaping":{"x":0,"x":0})")), nullptr},
      {"array missing shaping", document_with_take(R"(["C",82,0,null,0.34,0.38,"natural"])"), nullptr},
      {"one take",
       R"({"version":1,"role":"keys","takes":[)" + kDefaultTake + R"(],"alternate":false,"level":0.85,"follow":true})",
       nullptr},
      {"three takes",
       R"({"version":1,"role":"keys","takes":[)" + kDefaultTake + "," + kDefaultTake + "," + kDefaultTake +
           R"(],"alternate":false,"level":0.85,"follow":true})",
       nullptr},
      {"role Keys",
       R"({"version":1,"role":"Keys","takes":[)" + kDefaultTake + "," + kDefaultTake +
           R"(],"alternate":false,"level":0.85,"follow":true})",
       nullptr},
      {"unknown key in Document", kDefaultDocument.substr(0, kDefaultDocument.size() - 1) + R"(,"x":0})", nullptr},
      {"level null",
       R"({"version":1,"role":"keys","takes":[)" + kDefaultTake + "," + kDefaultTake +
           R"(],"alternate":false,"level":null,"follow":true})",
       nullptr},
      {"trailing text", kDefaultDocument + " x", nullptr},
  };
  for (const auto& c : cases) {
    auto d = read(c.document);
    // EXPECT lets the loop carry on after a failure, so one run reports every case that is wrongly
    // accepted.
    EXPECT_FALSE(d.has_value()) << c.name;
    if (!d && c.message != nullptr) {
      EXPECT_EQ(d.error(), c.message) << c.name;
    }
  }
}

TEST(DocumentJson, ReaderMessagesNameTheProblem) {
  auto missing = read(document_with_take(R"({"chart":"C","bpm":82,"scene":0,"density":0.34,"effort":0.38,"take":0})"));
  ASSERT_FALSE(missing.has_value());
  // Only the beginning is compared, because the message goes on after the field name.
  EXPECT_TRUE(missing.error().starts_with("missing field `hand`")) << missing.error();
  auto style = read(document_with_take(
      R"({"chart":"C","bpm":82,"scene":0,"style":"jazz","density":0.34,"effort":0.38,"hand":"natural","take":0})"));
  ASSERT_FALSE(style.has_value());
  // The list follows the order of the style codes, so these are the keys for codes 0 and 1.
  EXPECT_TRUE(style.error().starts_with("unknown variant `jazz`, expected one of `modern_pop`, `pop_rock`,"))
      << style.error();
  // The position follows directly after `world`, which shows that it is the last key in the list.
  EXPECT_NE(style.error().find("`world` at line 1 column"), std::string::npos) << style.error();
}

// Shows the two stages of parse_json: a scene of 3 fits its field and gets through the reader,
// then validation refuses it with its own message.
TEST(DocumentJson, ParseValidatesAfterReading) {
  auto scene = Document::parse_json(
      document_with_take(R"({"chart":"C","bpm":82,"scene":3,"density":0.34,"effort":0.38,"hand":"natural","take":0})"),
      request());
  ASSERT_FALSE(scene.has_value());
  EXPECT_EQ(scene.error(), "Invalid controls");

  // Pads a valid document with spaces to exactly the size limit, so length is the only thing that
  // can decide the outcome. One more space then takes it over.
  std::string big = kDefaultDocument + std::string(kMaxDocumentBytes - kDefaultDocument.size(), ' ');
  EXPECT_TRUE(Document::parse_json(big, request()).has_value());
  big += ' ';
  EXPECT_EQ(Document::parse_json(big, request()).error(), "File too large");
}

TEST(DocumentJson, NestingLimit) {
  // A skipped key in a take may hold nested arrays; 127 levels in all pass.
  const auto nested = [](std::size_t depth) {
    // The document, its takes array and the take itself are three levels.
    const std::size_t inner = depth - 3;
    // The arrays sit under an unknown key, so this also shows that skipped values count towards
    // the limit. A depth of 127 gives 127 - 3 = 124 nested arrays. `depth` must be at least 4: at
    // 3 the key would have no value, and below that the unsigned subtraction wraps.
    return document_with_take(
        R"({"chart":"C","bpm":82,"scene":0,"density":0.34,"effort":0.38,"hand":"natural","take":0,"x":)" +
        std::string(inner, '[') + std::string(inner, ']') + "}");
  };
  auto accepted = Document::parse_json(nested(127), request());
  EXPECT_TRUE(accepted.has_value()) << accepted.error();
  auto refused = Document::parse_json(nested(128), request());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("recursion limit exceeded"), std::string::npos) << refused.error();
}

TEST(DocumentJson, ToJsonRefusesAnInvalidDocument) {
  Document d = Document::create(request());
  // Changes the second take, not the first, so the refusal also shows that validation looks beyond
  // takes[0].
  d.takes[1].change([&](auto& take) { take.bpm = 300; });
  EXPECT_EQ(Document::to_json(d, request()).error(), "Invalid controls");
}

}  // namespace
}  // namespace qz::player
