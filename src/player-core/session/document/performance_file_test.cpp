/*
 * Checks both forms of a performance file: the bare document, and the envelope that adds a
 * plug-in's saved state. Helpers build file texts by hand, so cases can have shapes that
 * PerformanceFile::write would not produce, and read_error reduces a read to "ok" or its error
 * text. Valid files go through write and read and must come back equal. Refusals are checked for
 * their exact text, since that shows which stage stopped the file: its size, its form, the
 * envelope version, the document or the insert.
 */
#include "player-core/session/document/performance_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

namespace qz::player {
namespace {

const ChartRequest& request() { return ChartRequest::program(); }

ChartRequest drums_request() {
  ChartRequest r = ChartRequest::program();
  r.role = InstrumentRole::drums;
  return r;
}

// Passes every check of InsertState::is_valid, so a case that edits one field is refused for that
// field alone. The bypassed flag is true, unlike its default, so losing the member on the way
// would show.
InsertState insert() {
  return InsertState{.uid = "0123456789abcdef0123456789abcdef",
                     .name = "Tape Echo",
                     .vendor = "Velmor",
                     .bypassed = true,
                     .component_base64 = "AAEC",
                     .controller_base64 = "/w=="};
}

std::string document_text() { return *Document::to_json(Document::create(request()), request()); }

// The version is spliced in as raw JSON, which lets a case pass a quoted "2" and get a string
// where a number belongs.
std::string envelope(const std::string& version, const std::string& insert_json) {
  return R"({"version":)" + version + R"(,"performance":)" + document_text() + R"(,"insert":)" + insert_json + "}";
}

// InsertState::write_json does not judge the state, so states that is_valid refuses can still be
// put into a file text.
std::string insert_text(const InsertState& state) {
  std::string out;
  EXPECT_TRUE(InsertState::write_json(state, out).has_value());
  return out;
}

// Texts the JSON writer can write (a name that is not UTF-8 cannot be).
bool json_writable(const InsertState& s) { return base::utf8::is_valid(s.name) && base::utf8::is_valid(s.vendor); }

std::string read_error(std::string_view bytes, const ChartRequest& r = request()) {
  auto file = PerformanceFile::read(bytes, r);
  return file ? std::string("ok") : file.error();
}

TEST(PerformanceFile, WithoutAnInsertTheFileIsTheBareDocument) {
  PerformanceFile file{Document::create(request()), std::nullopt};
  // Differs from the default of 82, so the value read back can only have come from the file.
  file.document.takes[1].change([&](auto& take) { take.bpm = 120; });
  auto bytes = PerformanceFile::write(file, request());
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, *Document::to_json(file.document, request()));
  auto back = PerformanceFile::read(*bytes, request());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_FALSE(back->insert.has_value());
  EXPECT_EQ(back->document.takes[1]->bpm, 120);
}

TEST(PerformanceFile, WithAnInsertTheFileIsTheEnvelope) {
  PerformanceFile file{Document::create(request()), insert()};
  auto bytes = PerformanceFile::write(file, request());
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // The bytes are compared exactly, which fixes the order of the members and the compact layout,
  // not just the content.
  EXPECT_EQ(*bytes, R"({"version":2,"performance":)" + document_text() +
                        R"(,"insert":{"uid":"0123456789abcdef0123456789abcdef","name":"Tape Echo","vendor":"Velmor",)"
                        R"("bypassed":true,"componentBase64":"AAEC","controllerBase64":"/w=="}})");
  auto back = PerformanceFile::read(*bytes, request());
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_TRUE(back->insert.has_value());
  EXPECT_EQ(*back->insert, insert());
  EXPECT_TRUE(Settings::equals(back->document.takes[0], file.document.takes[0]));

  // The array forms of the envelope and of the insert state.
  const std::string arrays = R"(  [2,)" + document_text() +
                             R"(,["0123456789abcdef0123456789abcdef","Tape Echo","Velmor",true,"AAEC","/w=="]] )";
  // An array is first tried as a bare document and, when that fails, as an envelope. The document
  // inside is still an object, so each level may use its own form, and blanks around the whole are
  // accepted.
  auto from_arrays = PerformanceFile::read(arrays, request());
  ASSERT_TRUE(from_arrays.has_value()) << from_arrays.error();
  EXPECT_EQ(*from_arrays->insert, insert());
}

TEST(PerformanceFile, ReadRefusals) {
  const std::string good_insert = insert_text(insert());
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // A wrong shape gives the general text. Only a complete envelope with a readable version gets as
  // far as the "Incompatible" answer: the number 1 does, the string "2" does not. The bare case
  // swaps the role by cutting off the known start of the text; its reason for failing is not
  // passed on.
  const Case cases[] = {
      {"not JSON", "hello", "Invalid performance file"},
      {"no insert", R"({"version":2,"performance":)" + document_text() + "}", "Invalid performance file"},
      {"version 1", envelope("1", good_insert), "Incompatible performance file"},
      {"version as a string", envelope(R"("2")", good_insert), "Invalid performance file"},
      {"extra member", envelope("2", good_insert).substr(0, envelope("2", good_insert).size() - 1) + R"(,"x":1})",
       "Invalid performance file"},
      {"repeated member",
       R"({"version":2,"version":2,"performance":)" + document_text() + R"(,"insert":)" + good_insert + "}",
       "Invalid performance file"},
      {"trailing characters", envelope("2", good_insert) + "x", "Invalid performance file"},
      {"envelope array of two", "[2," + document_text() + "]", "Invalid performance file"},
      {"bare document failing validation",
       R"({"version":1,"role":"drums")" + document_text().substr(std::string(R"({"version":1,"role":"keys")").size()),
       "Invalid performance file"},
      {"insert state missing a member", envelope("2", R"({"uid":"0123456789abcdef0123456789abcdef"})"),
       "Invalid performance file"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.bytes), c.message) << c.name;

  // An envelope whose document fails validation gives the document's text.
  Document invalid = Document::create(request());
  std::string bad_doc;
  invalid.takes[0].change([&](auto& take) { take.bpm = 10; });
  // Document::write_json writes the document without validating it, so a bpm of 10 gets into the
  // text.
  ASSERT_TRUE(Document::write_json(invalid, bad_doc).has_value());
  // The same document on its own would read as "Invalid performance file"; inside an envelope the
  // text from Document::validate reaches the caller.
  EXPECT_EQ(read_error(R"({"version":2,"performance":)" + bad_doc + R"(,"insert":)" + good_insert + "}"),
            "Invalid controls");
}

// Both forms are read in one pass over the object, so the members may come
// in any order, and a mix of the two forms is neither.
TEST(PerformanceFile, EitherFormWithItsMembersInAnyOrder) {
  const std::string doc = document_text();
  const std::string ins = insert_text(insert());
  const std::string members = doc.substr(std::string(R"({"version":1,)").size());  // from "role" to the end
  std::string take;
  // One take's text serves twice in the positional array below, as both takes of a default
  // document are equal.
  ASSERT_TRUE(Settings::write_json(Settings::from_request(request()), take).has_value());
  struct Case {
    const char* name;
    std::string bytes;
    const char* outcome;  // "bare", "envelope" or the error text
  };
  // The reader sets one bit per member it meets and compares the result with two complete sets.
  // With six document members, a bare file gives 63 and an envelope 1 + 64 + 128 = 193. A bare
  // file with an insert gives 191 and an envelope with a role 195, so neither matches; an empty
  // object gives 0. Order cannot matter, since bits are only added.
  const Case cases[] = {
      {"envelope, version last", R"({"insert":)" + ins + R"(,"performance":)" + doc + R"(,"version":2})", "envelope"},
      {"envelope, version between", R"({"performance":)" + doc + R"(,"version":2,"insert":)" + ins + "}", "envelope"},
      {"bare, version last", "{" + members.substr(0, members.size() - 1) + R"(,"version":1})", "bare"},
      {"bare as a positional array", R"([1,"keys",[)" + take + "," + take + "],false,0.85,true]", "bare"},
      {"bare with an insert", doc.substr(0, doc.size() - 1) + R"(,"insert":)" + ins + "}", "Invalid performance file"},
      {"envelope with a role", envelope("2", ins).substr(0, envelope("2", ins).size() - 1) + R"(,"role":"keys"})",
       "Invalid performance file"},
      {"envelope of version 3, members reordered", R"({"insert":)" + ins + R"(,"version":3,"performance":)" + doc + "}",
       "Incompatible performance file"},
      {"envelope of a document of version 2",
       R"({"version":2,"performance":{"version":2,)" + members + R"(,"insert":)" + ins + "}",
       "Incompatible performance"},
      {"empty object", "{}", "Invalid performance file"},
      {"only a version", R"({"version":2})", "Invalid performance file"},
  };
  for (const auto& c : cases) {
    auto file = PerformanceFile::read(c.bytes, request());
    // The form is not reported by the read; the presence of an insert tells it.
    const std::string got = !file ? file.error() : file->insert ? "envelope" : "bare";
    EXPECT_EQ(got, c.outcome) << c.name;
    if (file) {
      // Whatever order or form was read, writing the document again gives the one standard text.
      EXPECT_EQ(*Document::to_json(file->document, request()), doc) << c.name;
    }
  }
}

TEST(PerformanceFile, SizeLimits) {
  const std::string doc = document_text();
  // A bare document of exactly 32,768 bytes is read; one byte more is only
  // tried as an envelope.
  std::string bare = doc + std::string(kMaxPerformanceBytes - doc.size(), ' ');
  // Trailing blanks change the size but not the content. The limit applied in the read is
  // kMaxDocumentBytes while the padding uses kMaxPerformanceBytes, so this holds only as long as
  // the two agree.
  EXPECT_EQ(read_error(bare), "ok");
  bare += ' ';
  EXPECT_EQ(read_error(bare), "Invalid performance file");

  const std::string env = envelope("2", insert_text(insert()));
  std::string largest = env + std::string(kMaxPerformanceFileBytes - env.size(), ' ');
  EXPECT_EQ(read_error(largest), "ok");
  largest += ' ';
  // The total size is checked before any parsing, hence a text of its own.
  EXPECT_EQ(read_error(largest), "File too large");
}

TEST(PerformanceFile, InsertStateChecks) {
  struct Case {
    const char* name;
    void (*edit)(InsertState&);
    bool valid;
  };
  // Lengths count bytes, and 256 is still allowed. A name must have something left after trimming,
  // Unicode spaces included, while a vendor may be empty or blank. U+0085 takes two bytes, neither
  // below 0x20, so controls must be looked for after decoding. Base64 must be strict: no missing
  // padding, white space or leftover bits.
  const Case cases[] = {
      {"as scanned", [](InsertState&) {}, true},
      {"upper-case uid", [](InsertState& s) { s.uid[0] = 'A'; }, false},
      {"uid of 31", [](InsertState& s) { s.uid.pop_back(); }, false},
      {"uid of 33", [](InsertState& s) { s.uid += "0"; }, false},
      {"uid with g", [](InsertState& s) { s.uid[5] = 'g'; }, false},
      {"name of spaces", [](InsertState& s) { s.name = "   "; }, false},
      {"name of Unicode spaces", [](InsertState& s) { s.name = "\u2003\u00A0"; }, false},
      {"empty name", [](InsertState& s) { s.name = ""; }, false},
      {"name of 256", [](InsertState& s) { s.name = std::string(256, 'n'); }, true},
      {"name of 257", [](InsertState& s) { s.name = std::string(257, 'n'); }, false},
      {"name with U+0085", [](InsertState& s) { s.name = "a\xC2\x85"; }, false},
      {"name not UTF-8", [](InsertState& s) { s.name = "a\xFF"; }, false},
      {"vendor with a tab", [](InsertState& s) { s.vendor = "Vel\tmor"; }, false},
      {"empty vendor", [](InsertState& s) { s.vendor = ""; }, true},
      {"blank vendor", [](InsertState& s) { s.vendor = "  "; }, true},
      {"vendor of 257", [](InsertState& s) { s.vendor = std::string(257, 'v'); }, false},
      {"empty states", [](InsertState& s) { s.component_base64 = s.controller_base64 = ""; }, true},
      {"state without padding", [](InsertState& s) { s.controller_base64 = "/w"; }, false},
      {"state with white space", [](InsertState& s) { s.component_base64 = "AA EC"; }, false},
      {"state with trailing bits", [](InsertState& s) { s.controller_base64 = "/x=="; }, false},
  };
  for (const auto& c : cases) {
    InsertState state = insert();
    c.edit(state);
    EXPECT_EQ(InsertState::is_valid(state, kMaxInsertStateBase64), c.valid) << c.name;
    PerformanceFile file{Document::create(request()), state};
    auto written = PerformanceFile::write(file, request());
    if (c.valid) {
      EXPECT_TRUE(written.has_value()) << c.name;
    } else {
      ASSERT_FALSE(written.has_value()) << c.name;
      EXPECT_EQ(written.error(), "Invalid processor data") << c.name;
      // A name that is not UTF-8 cannot be put into the file text, so that case is checked only
      // for writing.
      if (json_writable(state)) {
        // Reading and writing share one check of the insert, so a bad state gives the same text in
        // both directions.
        EXPECT_EQ(read_error(envelope("2", insert_text(state))), "Invalid processor data") << c.name;
      }
    }
  }
  InsertState small = insert();
  small.component_base64 = "AAAA";
  small.controller_base64 = "AAAA";
  // The limit covers both states together: 4 + 4 fits 8. With a limit of 7 the first leaves room
  // for 3, and the second needs 4.
  EXPECT_TRUE(InsertState::is_valid(small, 8));
  EXPECT_FALSE(InsertState::is_valid(small, 7));
}

TEST(PerformanceFile, DrumsNeverCarryAnInsert) {
  const ChartRequest drums = drums_request();
  // Document and insert are each valid on their own; the drums role alone causes the refusal.
  PerformanceFile file{Document::create(drums), insert()};
  EXPECT_EQ(PerformanceFile::write(file, drums).error(), "Invalid processor data");
  std::string doc;
  ASSERT_TRUE(Document::write_json(file.document, doc).has_value());
  EXPECT_EQ(read_error(R"({"version":2,"performance":)" + doc + R"(,"insert":)" + insert_text(insert()) + "}", drums),
            "Invalid processor data");
  // With the insert gone the same document is written, which shows that nothing else stood in the
  // way.
  file.insert.reset();
  EXPECT_TRUE(PerformanceFile::write(file, drums).has_value());
}

TEST(PerformanceFile, StatesFillingTheLimitPassValidationButNotTheFileLimit) {
  InsertState big = insert();
  // Two halves of 4,194,304 characters fill the limit of 8,388,608 exactly. Each length is a
  // multiple of four, as base64 needs.
  big.component_base64 = std::string(kMaxInsertStateBase64 / 2, 'A');
  big.controller_base64 = std::string(kMaxInsertStateBase64 / 2, 'A');
  PerformanceFile file{Document::create(request()), big};
  EXPECT_TRUE(PerformanceFile::validate(file, request()).has_value());
  // The states alone already take up the whole file limit, so the document and the member names
  // around them push the file over it. Only write builds the envelope and can notice.
  EXPECT_EQ(PerformanceFile::write(file, request()).error(), "File too large");
  // Four characters at a time keep the base64 well formed, so the total length is what is refused.
  file.insert->controller_base64 += "AAAA";
  EXPECT_EQ(PerformanceFile::validate(file, request()).error(), "Invalid processor data");
}

// Every field of a valid take is bounded, and the chart's white space is
// the only text that grows much when written (a vertical tab becomes a
// six-byte escape), so no valid document reaches "Performance too large".
TEST(PerformanceFile, TheLargestValidPerformanceFitsThePerformanceLimit) {
  Document d = Document::create(request());
  for (SharedSettings& take : d.takes)
    take.change([](Settings& s) {
      // The leading C keeps the chart from being blank. In a chart of 2048 bytes the other 2047
      // grow to 6 bytes each, 12,282 per take, which makes up most of the file.
      s.chart = "C" + std::string(kMaxChartBytes - 1, '\v');
      s.style = arranger::Subgenre::ContemporaryRnb;
      // In range, but long when written as decimals, as are the other two numbers.
      s.density = 1.17549435e-38F;
      s.effort = 9.40395481e-38F;
      s.shaping.ring = 0.100000024F;
      // A quotation mark is escaped in JSON, so each one takes two bytes.
      s.sound.patch = sound_design::ProgramKey::local(std::string(sound_design::kMaxProgramIdBytes, '"'));
      s.take = 0xFFFFFFFFU;
      // Repeated regions are valid, and each number, 4294967295, has the full ten digits.
      s.variations.assign(kMaxVariations, Variation{Beats{0, 4}, 0xFFFFFFFFU});
    });
  auto json = PerformanceFile::validate(PerformanceFile{d, std::nullopt}, request());
  ASSERT_TRUE(json.has_value()) << json.error();
  // The lower bound keeps the case honest: should the text become much shorter, the upper bound
  // would no longer prove anything.
  EXPECT_GT(json->size(), 27000U);
  EXPECT_LE(json->size(), kMaxPerformanceBytes);

  PerformanceFile file{d, insert()};
  auto bytes = PerformanceFile::write(file, request());
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  auto back = PerformanceFile::read(*bytes, request());
  ASSERT_TRUE(back.has_value()) << back.error();
  // Equality compares the numbers exactly, so the long decimals and the escaped chart must survive
  // the round trip unchanged.
  EXPECT_TRUE(Settings::equals(back->document.takes[0], d.takes[0]));
  EXPECT_TRUE(Settings::equals(back->document.takes[1], d.takes[1]));
}

TEST(PerformanceFile, AFailedReadLeavesTheCurrentPerformanceAsItWas) {
  PerformanceFile current{Document::create(request()), insert()};
  current.document.takes[0].change([&](auto& take) { take.bpm = 99; });
  const auto before = *PerformanceFile::write(current, request());
  // The first text is not complete JSON; the second is, but holds only a version and so matches
  // neither form.
  for (std::string_view bytes : {std::string_view("{"), std::string_view(R"({"version":3})")}) {
    // The assignment depends on success, and read receives only the bytes and the request, so a
    // failure has no way to change current.
    if (auto opened = PerformanceFile::read(bytes, request())) current = std::move(*opened);
  }
  // Comparing the written text covers the document and the insert at once.
  EXPECT_EQ(*PerformanceFile::write(current, request()), before);
}

}  // namespace
}  // namespace qz::player
