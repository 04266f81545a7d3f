#pragma once

// The kit's fonts: Debian's Inter at 400 (body), 500 (buttons) and 600
// (headings), Noto Sans CJK SC as the CJK fallback of every family and
// DejaVu Sans Mono, given to the window layer as font definitions; and the
// button and heading text styles pointed at the kit's families. The CJK face
// is searched once per process in the program's own data folders, then in
// the system font folder. Anything may call the search; the rest runs on
// the UI thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "ivask-kit/i18n/language.hpp"
#include "platform/window/fonts.hpp"
#include "platform/window/style.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

namespace platform {
// The folder of the module holding the running code, or none.
[[nodiscard]] std::optional<std::filesystem::path> module_directory();
// The folder of the running executable, or none.
[[nodiscard]] std::optional<std::filesystem::path> executable_directory();
}  // namespace platform

namespace fonts {

inline constexpr std::string_view kUiFamily = "Inter";
inline constexpr std::string_view kEmphasisFamily = "ivask-emphasis";
inline constexpr std::string_view kButtonFamily = "ivask-button";
inline constexpr std::string_view kCjkFamily = "ivask-cjk";
inline constexpr std::string_view kMonoFamily = "DejaVu Sans Mono";

// Font files bigger than this are refused before they are read, and a
// compressed font may not unpack to more.
inline constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;
// A compressed font unpacks into a buffer that starts this big.
inline constexpr std::size_t kUnpackStartBytes = 16u << 20;

inline constexpr std::string_view kCjkFileName = "NotoSansCJKsc-Regular.otf";
inline constexpr std::string_view kCjkCollectionFamily = "Noto Sans CJK SC";
// Debian's fonts-noto-cjk; the SC face is one of the collection's.
inline constexpr std::string_view kSystemCjkFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr std::string_view kInterFolder = "/usr/share/fonts/opentype/inter";
inline constexpr std::string_view kMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// More than 11 bytes starting with 00 01 00 00, "OTTO", "true" or "ttcf".
[[nodiscard]] bool is_font_data(std::span<const std::uint8_t> bytes);
// Brotli-decoded bytes when they are font data.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> unpack_font(std::span<const std::uint8_t> compressed);
// The file's bytes (decoded when its extension is "br") when they are font data.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path);

// The UI face at a weight (the nearest of 400, 500, 600).
[[nodiscard]] qw::FontFace variable_instance(float weight);
// The program's own data folders below a base folder, in search order.
[[nodiscard]] std::vector<std::filesystem::path> data_folders(const std::filesystem::path& base);
// The first CJK face found in the data folders of the bases, else in the system file.
[[nodiscard]] std::optional<qw::FontFace> load_cjk_font(std::span<const std::filesystem::path> bases,
                                                        const std::filesystem::path& system_file);
// The search for this program, run once per process (any thread); none when
// nothing was found. The window layer loads faces from their files, so the
// face is named by its file rather than held as bytes.
[[nodiscard]] const std::optional<qw::FontFace>& cjk_font_face();

// The code points beyond Latin-1 that the tables' texts use: what the
// window layer must bake for them.
[[nodiscard]] std::set<char32_t> code_points(std::span<const TextTables* const> tables);

// Appends the CJK face (when one was found) as the last font of the
// proportional and monospace chains; the named families fall back through
// the proportional chain.
void install_cjk_fallback(qw::FontDefinitions& definitions);
// The kit's families for a context, with the code points to bake.
[[nodiscard]] qw::FontDefinitions definitions(std::set<char32_t> code_points, std::vector<float> sizes);
// Points the button and heading text styles at the kit's families.
void install_text_styles(qw::Style& style);
void install_families(qw::Context& ctx);
// The font of UI text at `size`: the heading style's family, else the body's.
[[nodiscard]] qw::FontId text_font(const qw::Ui& ui, float size);
[[nodiscard]] qw::FontId text_font(const qw::Style& style, float size);

}  // namespace fonts
}  // namespace qz::ivask
