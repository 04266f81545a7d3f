// The bundle walk, module resolution and build metadata on small trees in a
// temporary folder, and whole scans of good and broken bundles.
#include "vst3-host-core/bundle/scanner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "base/stable_sort.hpp"

namespace qz::vst3_host {
namespace {

namespace fs = std::filesystem;

// kChild is the first member of the ProbeSettings used below; kModules is the folder that the
// prepared test bundles are copied from.
const std::string kChild = QZ_PROBE_CHILD;
const std::string kModules = QZ_TEST_MODULES;

// Gives each test a fresh temporary tree, so the tests cannot see each other's files and may reuse
// names such as "a".
class ScanFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-scan-XXXXXX";
    // mkdtemp rewrites pattern in place with the real name, which is why it is a writable array. A
    // failed assertion here keeps the test body from running without a folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  fs::path make_dir(const fs::path& relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }
  // Creates the parent folders first, since an ofstream does not. An existing file is truncated,
  // which lets one path be rewritten for several cases.
  fs::path make_file(const fs::path& relative, std::string_view text = "x") {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
    return root_ / relative;
  }
  // Results are sorted because directory listing order is unspecified. lexically_relative works on
  // the text alone, so a link keeps its own name in the result instead of its target's.
  std::vector<std::string> collect(const fs::path& root) {
    std::vector<fs::path> found;
    scanner::collect_bundles(root, 0, found);
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(f.lexically_relative(root_).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root_;
};

// Shows that extensions match in any case, that a bundle is not searched for inner bundles, and
// that loose modules count directly in the root but not in "deep". five.vst3 sits in a folder at
// depth 4 and is found; six.vst3 would need depth 5.
TEST_F(ScanFolder, CollectsBundlesAndLooseModules) {
  make_dir("a/B.VST3/Contents/x86_64-linux");
  make_dir("a/B.VST3/inner.vst3");
  make_file("a/loose.so");
  make_file("a/Loose.Vst3");
  make_file("a/deep/loose.so");
  make_file("a/notes.txt");
  make_dir("a/1/2/3/4/five.vst3");
  make_dir("a/1/2/3/4/5/six.vst3");
  EXPECT_EQ(collect(root_ / "a"),
            (std::vector<std::string>{"a/1/2/3/4/five.vst3", "a/B.VST3", "a/Loose.Vst3", "a/loose.so"}));
  // Here the root is the bundle itself, so it is returned without a walk.
  EXPECT_EQ(collect(root_ / "a/B.VST3"), (std::vector<std::string>{"a/B.VST3"}));
  EXPECT_EQ(collect(root_ / "missing"), (std::vector<std::string>{}));
}

TEST_F(ScanFolder, LinksStayInsideTheWalkedFolder) {
  make_dir("outside/far.vst3");
  make_dir("a/near.vst3");
  fs::create_directory_symlink(root_ / "outside", root_ / "a/out");
  fs::create_directory_symlink(root_ / "a/near.vst3", root_ / "a/again.vst3");
  // "out" resolves to a folder beside "a" and is skipped. "again.vst3" resolves to a place within
  // "a" and is listed under its link name. Both names of the one bundle appear because
  // collect_bundles does not deduplicate; scan_bundles does.
  EXPECT_EQ(collect(root_ / "a"), (std::vector<std::string>{"a/again.vst3", "a/near.vst3"}));
  // A root given as a link is followed.
  EXPECT_EQ(collect(root_ / "a/out"), (std::vector<std::string>{"a/out/far.vst3"}));
}

TEST_F(ScanFolder, ResolvesModuleFiles) {
  make_file("Synth.vst3/Contents/x86_64-linux/Other.SO");
  make_file("Two.vst3/Contents/x86_64-linux/Two.so");
  make_file("Two.vst3/Contents/x86_64-linux/A.so");
  make_dir("Empty.vst3/Contents/x86_64-win");
  const auto loose = make_file("loose.so");
  EXPECT_EQ(scanner::module_path((root_ / "Synth.vst3").string()),
            (root_ / "Synth.vst3/Contents/x86_64-linux/Other.SO").string());
  EXPECT_EQ(scanner::module_path((root_ / "Two.vst3").string()),
            (root_ / "Two.vst3/Contents/x86_64-linux/Two.so").string());
  EXPECT_EQ(scanner::module_path(loose.string()), loose.string());
  const auto empty = scanner::module_path((root_ / "Empty.vst3").string());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "VST3 bundle not found at " + (root_ / "Empty.vst3").string());
}

TEST_F(ScanFolder, ReadsBuildMetadata) {
  // The product is returned verbatim, with its surrounding spaces. The schema must match exactly,
  // including case and version. A non-string product, a missing one, a top-level array and an
  // unclosed map each give nothing.
  const struct {
    const char* json;
    std::optional<std::string> product;
  } kCases[] = {
      {R"({"schema":"velmor.vst3-bundle.v1","product":" quen ","other":[1]})", " quen "},
      {R"({"product":"","schema":"velmor.vst3-bundle.v1"})", ""},
      {R"({"schema":"velmor.vst3-bundle.v2","product":"q"})", std::nullopt},
      {R"({"schema":"Velmor.vst3-bundle.v1","product":"q"})", std::nullopt},
      {R"({"schema":"velmor.vst3-bundle.v1","product":7})", std::nullopt},
      {R"({"schema":"velmor.vst3-bundle.v1"})", std::nullopt},
      {R"(["velmor.vst3-bundle.v1","q"])", std::nullopt},
      {R"({"schema":"velmor.vst3-bundle.v1","product":"q")", std::nullopt},
  };
  for (const auto& c : kCases) {
    make_file("b.vst3/Contents/Resources/build.json", c.json);
    EXPECT_EQ(scanner::read_build_json((root_ / "b.vst3").string()), c.product) << c.json;
  }
  EXPECT_EQ(scanner::read_build_json((root_ / "none.vst3").string()), std::nullopt);
}

TEST(ScanOrder, NamesLowerCased) {
  // This needs the C.UTF-8 locale on the machine: the ASCII fallback would leave "À" and "Ω" as
  // they are.
  EXPECT_EQ(scanner::lower_name("ÀLPHA Ω"), "àlpha ω");
  EXPECT_EQ(scanner::lower_name("Alpha"), scanner::lower_name("alpha"));
}

TEST(ScanFolders, SystemFoldersOnlyWhenPresentAndPluginsBesideTheProgram) {
  const auto folders = scanner::search_folders();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.back(), scanner::program_path()->parent_path() / "plugins");
  // The last entry is left out because "plugins" is listed even when it does not exist.
  for (std::size_t i = 0; i + 1 < folders.size(); ++i) EXPECT_TRUE(fs::is_directory(folders[i]));
  EXPECT_EQ(scanner::companion_bundle_path("quen-zarvo"),
            scanner::program_path()->parent_path() / "plugins" / "quen-zarvo.vst3");
}

TEST_F(ScanFolder, ScansGoodAndBrokenBundles) {
  // Names are relative to "plugins", so "../sub/zz-chatty.vst3" lands in a separate root beside
  // it.
  const auto copy = [&](const fs::path& bundle, const std::string& name) {
    fs::create_directories((root_ / "plugins" / name).parent_path());
    fs::copy(bundle, root_ / "plugins" / name, fs::copy_options::recursive);
  };
  copy(QZ_OWN_BUNDLE, "quen-zarvo.vst3");
  copy(kModules + "/gate-tone.vst3", "gate-tone.vst3");
  for (const char* kind : {"crash", "hang", "garbage", "flood", "chatty"}) {
    const std::string name = std::string("probe-") + kind + ".vst3";
    copy(kModules + "/probe/" + name, name);
  }
  make_dir("plugins/no-module.vst3/Contents");
  // A second copy of the chatty bundle: the same class, kept once.
  copy(kModules + "/probe/probe-chatty.vst3", "../sub/zz-chatty.vst3");
  const fs::path plugins = root_ / "plugins";
  // The timeout appears in the expected hang message as "2s", so the two must change together.
  const ProbeSettings settings{kChild, std::chrono::milliseconds(2000)};
  // "plugins" is given twice, yet each bundle must be probed once, which the message list below
  // confirms. The missing root must add neither a class nor a message.
  const auto report = scanner::scan_bundles({plugins, plugins, root_ / "sub", root_ / "missing"}, settings);

  // The bundle is probed directly for its class names, so the expected list follows whatever
  // classes it contains.
  const auto own = probe::probe_bundle(settings, (plugins / "quen-zarvo.vst3").string());
  ASSERT_TRUE(own);
  std::vector<std::string> names;
  for (const auto& c : report.classes) names.push_back(c.name);
  std::vector<std::string> expected{"Broken", "Gate Tone"};
  for (const auto& c : *own) expected.push_back(c.name);
  base::stable_sort(expected, [](const std::string& a, const std::string& b) {
    return scanner::lower_name(a) < scanner::lower_name(b);
  });
  EXPECT_EQ(names, expected);
  for (const auto& c : report.classes) {
    if (c.name == "Broken") {
      // Both chatty copies report this class. The path shows that the earlier root wins.
      EXPECT_EQ(c.bundle_path, (plugins / "probe-chatty.vst3").string());
    }
  }
  const std::string p = plugins.string() + "/";
  // Messages follow the sorted candidate paths, so the failures come in alphabetical order however
  // the folder is listed.
  EXPECT_EQ(report.messages,
            (std::vector<std::string>{
                p + "no-module.vst3: VST3 bundle not found at " + p + "no-module.vst3",
                p + "probe-crash.vst3: VST3 scanner exited with signal: 6 (SIGABRT)",
                p + "probe-flood.vst3: VST3 scanner reply exceeded 4194304 bytes",
                p + "probe-garbage.vst3: invalid VST3 scanner reply: expected value at line 1 column 1",
                p + "probe-hang.vst3: VST3 scan timed out after 2s",
            }));
}

TEST(ScanFolders, NothingToScanGivesAnEmptyReport) {
  const auto report = scanner::scan_bundles({}, {kChild, kProbeTimeout});
  EXPECT_TRUE(report.classes.empty());
  EXPECT_TRUE(report.messages.empty());
}

}  // namespace
}  // namespace qz::vst3_host
