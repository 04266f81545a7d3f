// Font data checks, the CJK search over a scratch folder tree, and the
// kit's families against Debian's font files.

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <set>

#include "ivask-kit/fonts/fonts.hpp"
#include "ivask-kit/i18n/language.hpp"

namespace qz::ivask {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The least font-shaped file: a signature and padding to 12 bytes.
Bytes fake_font(std::string_view signature = "OTTO") {
  Bytes b(signature.begin(), signature.end());
  // Twelve bytes is the shortest length is_font_data accepts, so a wrong signature is the sole
  // reason one of these could fail.
  b.resize(12, 0);
  return b;
}

Bytes compress(const Bytes& in) {
  Bytes out(BrotliEncoderMaxCompressedSize(in.size()));
  // On input this is the buffer's capacity; the encoder replaces it with the number of bytes
  // written, which the resize below relies on.
  std::size_t size = out.size();
  EXPECT_TRUE(
      BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(), in.data(), &size, out.data()));
  out.resize(size);
  return out;
}

void write(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be read at once. An existing file is replaced, which the CJK search test uses to spoil a
  // font.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The process id and test name keep parallel runs apart. The constructor clears leftovers but
// creates nothing; write makes the folders it needs.
struct Scratch {
  fs::path root = fs::temp_directory_path() / ("qz-kit-fonts-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Scratch() { fs::remove_all(root); }
  ~Scratch() { fs::remove_all(root); }
};

TEST(Fonts, Signatures) {
  struct Case {
    Bytes bytes;
    bool font;
  };
  // Covers each accepted signature, two web font signatures that must be refused, and both sides
  // of the length limit: 12 bytes pass, 11 with a good signature do not.
  const Case cases[] = {
      {fake_font("OTTO"), true},
      {fake_font(std::string_view("\0\1\0\0", 4)), true},
      {fake_font("true"), true},
      {fake_font("ttcf"), true},
      {fake_font("wOFF"), false},
      {fake_font("wOF2"), false},
      {Bytes{'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0}, false},  // 11 bytes
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fonts::is_font_data(c.bytes), c.font);
}

TEST(Fonts, CompressedFilesAreDecodedAndBadOnesRefused) {
  Scratch s;
  write(s.root / "a.otf.br", compress(fake_font()));
  // A valid font under a .br name: the extension alone decides on decoding, so this must fail in
  // the decoder.
  write(s.root / "not-brotli.otf.br", fake_font());
  // Decodes without error but holds no accepted signature, which shows that the check also runs on
  // unpacked bytes.
  write(s.root / "woff.br", compress(fake_font("wOFF")));
  write(s.root / "plain.otf", fake_font());
  EXPECT_EQ(fonts::read_font_file(s.root / "a.otf.br"), fake_font());
  EXPECT_EQ(fonts::read_font_file(s.root / "not-brotli.otf.br"), std::nullopt);
  EXPECT_EQ(fonts::read_font_file(s.root / "woff.br"), std::nullopt);
  EXPECT_EQ(fonts::read_font_file(s.root / "plain.otf"), fake_font());
  EXPECT_EQ(fonts::read_font_file(s.root / "missing.otf"), std::nullopt);
  EXPECT_EQ(fonts::read_font_file(s.root), std::nullopt);  // a folder
  // Truncated streams give none.
  Bytes cut = compress(fake_font());
  // Half a stream leaves the decoder waiting for input that never comes, which must end as a
  // refusal and not as a shorter font.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(fonts::unpack_font(cut), std::nullopt);
}

TEST(Fonts, OversizedFilesAreRefusedBeforeReading) {
  Scratch s;
  const fs::path big = s.root / "big.otf";
  write(big, fake_font());
  // Growing the file keeps its valid first bytes, so the size limit is the only thing that can
  // refuse it.
  fs::resize_file(big, fonts::kMaxFontFileBytes + 1);  // sparse: costs no disk
  EXPECT_EQ(fonts::read_font_file(big), std::nullopt);
  // Shrinking the same file makes it acceptable again, proving that its content was not the cause
  // above.
  fs::resize_file(big, 64);
  EXPECT_TRUE(fonts::read_font_file(big));
}

TEST(Fonts, CompressedBombsStopAtTheLimit) {
  Bytes huge = fake_font();
  // One byte over the limit behind a valid signature. The zeros pack into very little, so the
  // compressed input itself is far below the limit.
  huge.resize(fonts::kMaxFontFileBytes + 1, 0);
  EXPECT_EQ(fonts::unpack_font(compress(huge)), std::nullopt);
}

// Candidates are added from lowest to highest priority, so each new file must take over from the
// one found before it. Spoiling the best one at the end must bring back the second.
TEST(Fonts, CjkSearchLooksInTheProgramsDataFoldersThenTheSystemFile) {
  Scratch s;
  // With opt/bin as the base, the two searched folders lie under opt/bin/fonts and opt/share;
  // nothing above opt is looked at.
  const fs::path program = s.root / "opt" / "bin";
  fs::create_directories(program);
  const fs::path system = s.root / "system.otf";
  write(system, fake_font());
  const std::vector<fs::path> bases{program};

  auto found = fonts::load_cjk_font(bases, system);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, system);

  // An unrelated folder above the program is not searched.
  write(s.root / "fonts" / fonts::kCjkFileName, fake_font());
  EXPECT_EQ(fonts::load_cjk_font(bases, system)->file, system);

  write(s.root / "opt" / "share" / "velmor-software" / "fonts" / fonts::kCjkFileName, fake_font());
  EXPECT_EQ(fonts::load_cjk_font(bases, system)->file,
            s.root / "opt" / "share" / "velmor-software" / "fonts" / fonts::kCjkFileName);
  write(program / "fonts" / fonts::kCjkFileName, fake_font());
  EXPECT_EQ(fonts::load_cjk_font(bases, system)->file, program / "fonts" / fonts::kCjkFileName);

  // A file that is no font is skipped.
  write(program / "fonts" / fonts::kCjkFileName, fake_font("wOFF"));
  EXPECT_EQ(fonts::load_cjk_font(bases, system)->file,
            s.root / "opt" / "share" / "velmor-software" / "fonts" / fonts::kCjkFileName);
  // With no bases and a missing system file the search ends at the failed read, before any
  // collection lookup.
  EXPECT_FALSE(fonts::load_cjk_font({}, s.root / "none.ttc"));
}

TEST(Fonts, SystemCjkFaceIsTheSimplifiedChineseFaceOfTheCollection) {
  const auto& face = fonts::cjk_font_face();
  ASSERT_TRUE(face) << "fonts-noto-cjk is a build dependency";
  // Holds only while no CJK font lies in the data folders around the test binary, since those are
  // searched first.
  EXPECT_EQ(face->file, fs::path(fonts::kSystemCjkFile));
  EXPECT_EQ(face->collection_family, fonts::kCjkCollectionFamily);
  auto index = qw::find_face_index(face->file, face->collection_family);
  ASSERT_TRUE(index);
  // Pins the face's position in the installed collection; a font package that orders its faces
  // differently would fail here.
  EXPECT_EQ(*index, 2);
}

// Every character of every text table has a glyph in some face of the
// proportional chain (Inter, then the CJK face).
TEST(Fonts, EveryTextTableCharacterHasAGlyph) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  std::vector<FT_Face> chain;
  const auto cjk = fonts::cjk_font_face();
  ASSERT_TRUE(cjk);
  // The faces are opened by file and index directly through FreeType, so coverage is tested
  // without baking anything.
  for (const auto& [file, index] : {std::pair{fonts::variable_instance(400).file, 0},
                                    std::pair{cjk->file, *qw::find_face_index(cjk->file, cjk->collection_family)}}) {
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, file.c_str(), index, &face), 0) << file;
    chain.push_back(face);
  }
  // Unlike fonts::code_points, this keeps characters up to U+00FF, so plain English text is
  // checked for glyphs as well.
  auto decode = [](std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x7F >> n);
      for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      out.push_back(cp);
      i += n;
    }
    return out;
  };
  const TextTables& t = kit_text_tables();
  std::vector<std::span<const TextEntry>> tables{t.english};
  for (const LanguageTable& l : t.languages) tables.push_back(l.entries);
  // A set, so a character used in many texts is reported once.
  std::set<char32_t> missing;
  for (auto table : tables)
    for (const TextEntry& e : table)
      for (char32_t cp : decode(e.text)) {
        bool covered = false;
        // FreeType returns index 0 for a character the face does not map, so one nonzero answer in
        // the chain is enough.
        for (FT_Face f : chain) covered = covered || FT_Get_Char_Index(f, cp) != 0;
        if (!covered) missing.insert(cp);
      }
  for (char32_t cp : missing) ADD_FAILURE() << "no glyph for U+" << std::hex << static_cast<std::uint32_t>(cp);
  // Faces are released before the library that owns them.
  for (FT_Face f : chain) FT_Done_Face(f);
  FT_Done_FreeType(lib);
}

TEST(Fonts, KitFamiliesBakeAndTheTextStylesNameThem) {
  const TextTables* tables[] = {&kit_text_tables()};
  const std::set<char32_t> code_points = fonts::code_points(tables);
  EXPECT_TRUE(code_points.contains(U'关'));
  EXPECT_TRUE(code_points.contains(U'…'));
  EXPECT_FALSE(code_points.contains(U'é'));  // Latin-1 is always baked
  qw::ContextOptions options;
  // The definitions go in before the context is made, and the styles are pointed at their families
  // only afterwards.
  options.fonts = fonts::definitions(code_points, {14.0f, 20.0f});
  // The CJK face has to be last, so that it serves just the characters the earlier fonts lack.
  EXPECT_EQ(options.fonts->proportional.back(), fonts::kCjkFamily);
  EXPECT_EQ(options.fonts->monospace.back(), fonts::kCjkFamily);
  auto ctx = qw::Context::make(std::move(options));
  ASSERT_TRUE(ctx.has_value()) << qw::message(ctx.error());
  fonts::install_families(**ctx);
  const qw::Style& style = *(*ctx)->style();
  EXPECT_EQ(style.font(qw::TextStyle::button).name, fonts::kButtonFamily);
  EXPECT_EQ(style.font(qw::TextStyle::button).family, qw::FontFamily::named);
  EXPECT_EQ(style.font(qw::TextStyle::heading).name, fonts::kEmphasisFamily);
  // The size is still 20, showing that installing the families changes the face and not the size.
  EXPECT_EQ(style.font(qw::TextStyle::heading).size, 20.0f);
  EXPECT_EQ(style.font(qw::TextStyle::body).family, qw::FontFamily::proportional);
  EXPECT_EQ(fonts::text_font(style, 17.0f).name, fonts::kEmphasisFamily);
  EXPECT_EQ(fonts::text_font(style, 17.0f).size, 17.0f);
  // Removing the heading entry from a copy forces text_font onto the body style, whose family is
  // still the proportional one.
  qw::Style no_heading = style;
  no_heading.text_styles.erase(qw::TextStyle::heading);
  EXPECT_EQ(fonts::text_font(no_heading, 12.0f).family, qw::FontFamily::proportional);
  // A Chinese heading lays out through the CJK fallback: every glyph has width.
  const auto galley = (*ctx)->layout("关闭", style.font(qw::TextStyle::heading), qw::kWhite);
  ASSERT_TRUE(galley);
  // Both strings have two characters in the same font, so the greater width must come from real
  // glyphs for the first one.
  const auto missing = (*ctx)->layout("龘龘", style.font(qw::TextStyle::heading), qw::kWhite);  // not baked
  EXPECT_GT(galley->size.x, missing->size.x);
}

}  // namespace
}  // namespace qz::ivask
