/*
 * Locates and checks font files, then describes them to the window layer as families and fallback
 * chains. The CJK search goes from the module and executable folders through their data folders to
 * the system file, and its result is the one piece of shared state, kept for the whole process.
 * The definitions belong in the context's options when it is made; install_families then points
 * that context's text styles at family names the definitions registered, so the two must agree on
 * those names.
 */
#include "ivask-kit/fonts/fonts.hpp"

#include <brotli/decode.h>
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qz::ivask {

std::optional<std::filesystem::path> platform::module_directory() {
  Dl_info info{};
  // Looking up this function's own address yields the shared library or executable that contains
  // it. If the reported name cannot be resolved to an existing file, the executable's folder
  // stands in.
  if (dladdr(reinterpret_cast<void*>(&platform::module_directory), &info) == 0 || !info.dli_fname) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  if (ec || !file.has_parent_path()) return executable_directory();
  return file.parent_path();
}

std::optional<std::filesystem::path> platform::executable_directory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

namespace fonts {

bool is_font_data(std::span<const std::uint8_t> b) {
  // This length test must come first: it keeps the 4-byte comparisons below inside the data, and
  // empty input ends here.
  if (b.size() <= 11) return false;
  constexpr std::array<std::array<std::uint8_t, 4>, 4> kSignatures{
      {{0, 1, 0, 0}, {'O', 'T', 'T', 'O'}, {'t', 'r', 'u', 'e'}, {'t', 't', 'c', 'f'}}};
  for (const auto& s : kSignatures)
    if (std::memcmp(b.data(), s.data(), s.size()) == 0) return true;
  return false;
}

std::optional<std::vector<std::uint8_t>> unpack_font(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out(kUnpackStartBytes);
  std::size_t in_left = compressed.size();
  const std::uint8_t* in = compressed.data();
  std::size_t written = 0;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // All input is offered on the first call, so the loop repeats only for lack of output space. A
  // truncated stream asks for more input instead, which ends the loop without success and gives
  // none.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    if (written == out.size()) {
      // The buffer grows from 16 to 32 to 64 MiB. Leaving here keeps r at "needs more output", so
      // the decoder is still released and the result refused below.
      if (out.size() >= kMaxFontFileBytes) break;  // a bomb, not a font
      out.resize(std::min<std::size_t>(out.size() * 2, kMaxFontFileBytes));
    }
    std::size_t out_left = out.size() - written;
    // Recomputed on each pass, since the resize may have moved the buffer.
    std::uint8_t* next = out.data() + written;
    r = BrotliDecoderDecompressStream(state, &in_left, &in, &out_left, &next, nullptr);
    written = out.size() - out_left;
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  out.resize(written);
  if (!is_font_data(out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // The size is checked before the buffer is allocated, so an oversized file costs neither memory
  // nor reading. For a compressed file this limits the packed size; unpack_font limits the
  // unpacked one.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFontFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  // Only the last extension counts, so "a.otf.br" is decoded and "a.otf" is taken as it is.
  if (path.extension() == ".br") return unpack_font(bytes);
  if (!is_font_data(bytes)) return std::nullopt;
  return bytes;
}

// The cuts lie halfway between the faces, with ties going to the heavier one: 449 gives 400, 450
// gives 500, and 550 or more gives 600.
qw::FontFace variable_instance(float weight) {
  const std::filesystem::path folder{kInterFolder};
  if (weight < 450.0f) return {folder / "Inter-Regular.otf", "", 400};
  if (weight < 550.0f) return {folder / "Inter-Medium.otf", "", 500};
  return {folder / "Inter-SemiBold.otf", "", 600};
}

std::vector<std::filesystem::path> data_folders(const std::filesystem::path& base) {
  return {base / "fonts", base.parent_path() / "share" / "velmor-software" / "fonts"};
}

std::optional<qw::FontFace> load_cjk_font(std::span<const std::filesystem::path> bases,
                                          const std::filesystem::path& system_file) {
  // The window layer loads faces from files, so only uncompressed ones are
  // candidates here.
  for (const std::filesystem::path& base : bases)
    for (const std::filesystem::path& folder : data_folders(base)) {
      const std::filesystem::path file = folder / kCjkFileName;
      // The file is read in full just to prove it is usable; the bytes are dropped and the face
      // keeps the path. Both folders of one base are tried before the next base.
      if (read_font_file(file)) return qw::FontFace{file, "", 400};
    }
  if (read_font_file(system_file)) {
    // A collection holds several faces, so it needs a family name to select one, and a collection
    // without that family counts as no font. A single-face file goes by an empty name.
    const std::string family = system_file.extension() == ".ttc" ? std::string(kCjkCollectionFamily) : std::string();
    if (!family.empty() && !qw::find_face_index(system_file, family)) return std::nullopt;
    return qw::FontFace{system_file, family, 400};
  }
  return std::nullopt;
}

const std::optional<qw::FontFace>& cjk_font_face() {
  // Initialization of a local static is thread-safe and runs once. An empty result is kept too, so
  // a font installed later is not noticed until the program restarts.
  static const std::optional<qw::FontFace> face = [] {
    std::vector<std::filesystem::path> bases;
    const auto module = platform::module_directory();
    if (module) bases.push_back(*module);
    if (const auto exe = platform::executable_directory(); exe && exe != module) bases.push_back(*exe);
    return load_cjk_font(bases, std::filesystem::path(kSystemCjkFile));
  }();
  return face;
}

std::set<char32_t> code_points(std::span<const TextTables* const> tables) {
  std::set<char32_t> out;
  auto add = [&](std::string_view s) {
    // The tables are checked UTF-8; a broken sequence just ends the text.
    for (std::size_t i = 0; i < s.size();) {
      const auto c = static_cast<unsigned char>(s[i]);
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (i + n > s.size()) return;
      // The shift leaves just the lead byte's payload bits. For the bytes E5 85 B3, n is 3 and the
      // mask 0x0F: 5, then 0x145, then 0x5173.
      char32_t cp = n == 1 ? c : c & (0x7Fu >> n);
      for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
      if (cp > 0xFF) out.insert(cp);
      i += n;
    }
  };
  for (const TextTables* t : tables) {
    for (const TextEntry& e : t->english) add(e.text);
    for (const LanguageTable& l : t->languages)
      for (const TextEntry& e : l.entries) add(e.text);
  }
  return out;
}

void install_cjk_fallback(qw::FontDefinitions& d) {
  const auto& cjk = cjk_font_face();
  if (!cjk) return;  // no face at all: text in those scripts shows the replacement glyph
  d.families[std::string(kCjkFamily)] = {*cjk};
  d.proportional.emplace_back(kCjkFamily);
  d.monospace.emplace_back(kCjkFamily);
}

qw::FontDefinitions definitions(std::set<char32_t> code_points, std::vector<float> sizes) {
  qw::FontDefinitions d;
  d.families[std::string(kUiFamily)] = {variable_instance(400), variable_instance(500), variable_instance(600)};
  d.families[std::string(kEmphasisFamily)] = {variable_instance(600)};
  d.families[std::string(kButtonFamily)] = {variable_instance(500)};
  d.families[std::string(kMonoFamily)] = {{std::filesystem::path(kMonoFile), "", 400}};
  d.proportional = {std::string(kUiFamily)};
  d.monospace = {std::string(kMonoFamily)};
  // Must follow the two chain assignments above, which would otherwise overwrite the appended
  // fallback.
  install_cjk_fallback(d);
  d.sizes = std::move(sizes);
  d.code_points = std::move(code_points);
  return d;
}

// Sizes stay as the style had them, and a style without one of these entries does not gain it.
void install_text_styles(qw::Style& style) {
  if (auto it = style.text_styles.find(qw::TextStyle::button); it != style.text_styles.end()) {
    it->second.family = qw::FontFamily::named;
    it->second.name = std::string(kButtonFamily);
    it->second.weight = 500;
  }
  if (auto it = style.text_styles.find(qw::TextStyle::heading); it != style.text_styles.end()) {
    it->second.family = qw::FontFamily::named;
    it->second.name = std::string(kEmphasisFamily);
    it->second.weight = 600;
  }
}

void install_families(qw::Context& ctx) {
  qw::Style style = *ctx.style();
  install_text_styles(style);
  ctx.set_style(std::move(style));
}

// When the style has neither entry, a default FontId is returned with just the size set.
qw::FontId text_font(const qw::Style& style, float size) {
  qw::FontId id;
  if (auto it = style.text_styles.find(qw::TextStyle::heading); it != style.text_styles.end())
    id = it->second;
  else if (auto body = style.text_styles.find(qw::TextStyle::body); body != style.text_styles.end())
    id = body->second;
  id.size = size;
  return id;
}

qw::FontId text_font(const qw::Ui& ui, float size) { return text_font(*ui.ctx().style(), size); }

}  // namespace fonts
}  // namespace qz::ivask
