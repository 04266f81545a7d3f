/*
 * Finds plug-in bundles on disk, resolves the module inside a bundle, and turns a list of root
 * folders into one merged class list. scan_bundles drives the path: collect_bundles checks a root
 * and hands folders to walk, the candidates are sorted and deduplicated, and probe::probe_bundle
 * reports the classes of each. Filesystem queries use the error_code overloads, so an unreadable
 * folder or missing root yields fewer candidates instead of an exception. No results are kept
 * between calls; the one lasting object is the locale used for lower-casing names.
 */
#include "vst3-host-core/bundle/scanner.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "base/stable_sort.hpp"
#include "base/utf8.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"

namespace qz::vst3_host {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Compares without the dot and ignoring ASCII case, so "B.VST3" matches "vst3". An extension
// shorter than two bytes is empty or a lone dot. A name that is nothing but ".vst3" has no
// extension by the rules of std::filesystem, so the user folder ~/.vst3 is not taken for a bundle.
bool has_extension(const fs::path& path, std::initializer_list<std::string_view> extensions) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2 || !base::utf8::is_valid(ext)) return false;
  const std::string lowered = ascii_lower(ext.substr(1));
  return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view e) { return lowered == e; });
}

// Compares whole path components, not characters: "/a/bc" is not inside "/a/b", as a string prefix
// test would claim. A folder counts as inside itself. Both paths must already be canonical,
// because ".." and links are not resolved here.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

locale_t lower_locale() {
  // Created once, on first use, and kept for the life of the process. The handle is null when the
  // system has no such locale, and lower_name checks for that.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

}  // namespace

std::optional<fs::path> scanner::program_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::vector<fs::path> scanner::search_folders() {
  std::vector<fs::path> folders;
  std::error_code error;
  std::vector<fs::path> system;
  // An empty HOME has to be skipped like an unset one, or the joined path would be the relative
  // ".vst3" and depend on the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    system.push_back(fs::path(home) / ".vst3");
  }
  system.emplace_back("/usr/lib/vst3");
  system.emplace_back("/usr/local/lib/vst3");
  for (auto& folder : system) {
    if (fs::is_directory(folder, error)) folders.push_back(std::move(folder));
  }
  // Added without checking that it exists, unlike the folders above. A scan copes, since
  // collect_bundles returns at once for a missing root.
  if (const auto program = program_path(); program && program->has_parent_path()) {
    folders.push_back(program->parent_path() / "plugins");
  }
  return folders;
}

std::optional<fs::path> scanner::companion_bundle_path(const std::string& name) {
  const auto program = program_path();
  if (!program || !program->has_parent_path()) return std::nullopt;
  // The suffix is appended to the name as text, so a dot within the name survives. Nothing checks
  // that the bundle exists.
  return program->parent_path() / "plugins" / (name + ".vst3");
}

bool scanner::is_bundle_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && has_extension(path, {"vst3"});
}

bool scanner::is_module_extension(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && has_extension(path, {"vst3", "so"});
}

namespace {

// The root's own entries are read at depth 0, and a folder at depth 4 is still listed while its
// subfolders are not opened. That limit also ends the recursion when a link points back up the
// tree within the boundary.
void walk(const fs::path& root, const fs::path& boundary, int depth, std::vector<fs::path>& candidates) {
  if (depth > kMaxScanDepth) return;
  std::error_code error;
  fs::directory_iterator listing(root, error);
  if (error) return;
  for (const auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
    if (error) return;
    const fs::path entry = listing->path();
    if (listing->is_symlink(error)) {
      // A link is followed only while it stays inside the walked root.
      std::error_code target_error;
      const auto target = fs::canonical(entry, target_error);
      if (target_error || !inside(target, boundary)) continue;
    }
    // The bundle test must come before the plain folder test: a bundle is a folder too, and would
    // otherwise be opened and its contents searched for more candidates.
    if (scanner::is_bundle_folder(entry)) {
      candidates.push_back(entry);
    } else if (fs::is_directory(entry, error)) {
      walk(entry, boundary, depth + 1, candidates);
    } else if (depth == 0 && scanner::is_module_extension(entry)) {
      candidates.push_back(entry);
    }
  }
}

}  // namespace

void scanner::collect_bundles(const fs::path& root, int depth, std::vector<fs::path>& candidates) {
  if (depth > kMaxScanDepth) return;
  std::error_code error;
  const auto status = fs::status(root, error);
  if (error || !fs::exists(status)) return;
  // A root may itself be a bundle or a module file, in which case it is the sole candidate it
  // gives.
  if (is_bundle_folder(root) || is_module_extension(root)) {
    candidates.push_back(root);
    return;
  }
  if (!fs::is_directory(status)) return;
  // walk compares resolved link targets with this path, so it must be resolved as well. The walk
  // itself starts from root as given, which keeps the caller's spelling in the candidates.
  auto boundary = fs::canonical(root, error);
  if (error) return;
  walk(root, boundary, depth, candidates);
}

// A regular file is its own module, whatever its extension. For a folder, the .so named after the
// bundle wins: "Two.vst3" gives Two.so even beside A.so. Failing that, the first .so in listing
// order is taken, and that order is unspecified.
Result<std::string, Vst3HostError> scanner::module_path(const std::string& bundle) {
  std::error_code error;
  const fs::path root(bundle);
  if (fs::is_regular_file(root, error)) return bundle;
  if (fs::is_directory(root, error)) {
    const fs::path folder = root / "Contents" / "x86_64-linux";
    if (fs::is_directory(folder, error)) {
      const std::string stem = root.stem().string();
      if (base::utf8::is_valid(stem)) {
        const fs::path module = folder / (stem + ".so");
        if (fs::is_regular_file(module, error)) return module.string();
      }
      fs::directory_iterator listing(folder, error);
      for (const auto end = fs::directory_iterator(); !error && listing != end; listing.increment(error)) {
        if (fs::is_regular_file(listing->path(), error) && has_extension(listing->path(), {"so"})) {
          return listing->path().string();
        }
      }
    }
  }
  return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::BundleNotFound, bundle));
}

std::optional<std::string> scanner::read_build_json(const std::string& bundle) {
  std::ifstream file(fs::path(bundle) / "Contents/Resources/build.json", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file && !file.eof()) return std::nullopt;
  const std::string text = bytes.str();
  std::optional<std::string> schema;
  std::optional<std::string> product;
  auto read = json::read_document(text, {.max_bytes = text.size()}, [&](json::Reader& r) -> json::Status {
    return json::read_map(r, "a map", json::DuplicateKeys::last_wins,
                          [&](const json::Key& key, json::Reader& v) -> json::Status {
                            if (key.text == "schema" || key.text == "product") {
                              auto kind = v.peek();
                              if (!kind) return std::unexpected(kind.error());
                              auto& slot = key.text == "schema" ? schema : product;
                              if (*kind != json::Kind::string) {
                                // The last duplicate decides even when it has the wrong type: a
                                // string product followed by a numeric one leaves no product.
                                slot.reset();
                                return v.skip();
                              }
                              std::string value;
                              if (auto s = v.read(value); !s) return s;
                              slot = std::move(value);
                              return {};
                            }
                            return v.skip();
                          });
  });
  if (!read || !schema || *schema != kBuildInfoSchema || !product) return std::nullopt;
  return product;
}

std::string scanner::lower_name(std::string_view name) {
  std::string out;
  const locale_t locale = lower_locale();
  while (!name.empty()) {
    const auto d = base::utf8::decode(name);
    if (!d) {
      // An undecodable byte is copied unchanged and skipped alone, so the loop always advances and
      // the rest of the name is still lowered.
      out.push_back(name[0]);
      name.remove_prefix(1);
      continue;
    }
    char32_t scalar = d->scalar;
    if (locale != static_cast<locale_t>(nullptr)) {
      scalar = static_cast<char32_t>(towlower_l(static_cast<wint_t>(scalar), locale));
    } else if (scalar >= 'A' && scalar <= 'Z') {
      scalar += 'a' - 'A';
    }
    base::utf8::append(out, scalar);
    name.remove_prefix(d->length);
  }
  return out;
}

ScanReport scanner::scan_bundles(const std::vector<fs::path>& roots, const ProbeSettings& settings) {
  ScanReport report;
  std::vector<fs::path> candidates;
  for (const auto& root : roots) {
    // An index rather than an iterator, because collect_bundles may grow the vector and invalidate
    // iterators. Sorting from here on orders paths within one root but keeps earlier roots first,
    // which decides the winner among duplicates below.
    const auto first = static_cast<std::ptrdiff_t>(candidates.size());
    collect_bundles(root, 0, candidates);
    std::sort(candidates.begin() + first, candidates.end());
  }
  std::set<std::string> identities;
  std::set<std::string> uids;
  for (const auto& candidate : candidates) {
    std::error_code error;
    const auto canonical = fs::canonical(candidate, error);
    const std::string identity = error ? candidate.string() : canonical.string();
    // The identity is recorded before probing, so a bundle reached through two roots or a link is
    // probed once and a failing one gives one message. The path found first is the one probed and
    // reported.
    if (!identities.insert(identity).second) continue;
    auto classes = probe::probe_bundle(settings, candidate.string());
    if (!classes) {
      report.messages.push_back(candidate.string() + ": " + classes.error().message());
      continue;
    }
    for (auto& record : *classes) {
      // The first class with a uid is kept, so a copy in an earlier root hides one in a later
      // root.
      if (uids.insert(record.uid).second) report.classes.push_back(std::move(record));
    }
  }
  // Indices are sorted instead of records, which keeps keys[i] paired with classes[i] and lowers
  // each name once rather than at every comparison. With names "b" and "A" the keys are "b" and
  // "a", and order goes from {0, 1} to {1, 0}.
  std::vector<std::string> keys;
  std::vector<std::size_t> order(report.classes.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    keys.push_back(lower_name(report.classes[i].name));
  }
  base::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<FactoryClass> sorted;
  sorted.reserve(order.size());
  // Each index occurs once in order, so no record is moved from twice.
  for (const auto i : order) sorted.push_back(std::move(report.classes[i]));
  report.classes = std::move(sorted);
  return report;
}

}  // namespace qz::vst3_host
