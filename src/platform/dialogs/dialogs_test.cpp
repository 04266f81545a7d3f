/*
 * Tests file dialogs without opening one. The argument lists are compared word for word, `/bin/sh`
 * scripts play the dialog program for the exit status and output rules, and a fixture points PATH
 * at a private directory to control which programs `show` can find. The last test replaces the
 * dialog with an installed answer and checks that nesting unwinds.
 */
#include "platform/dialogs/dialogs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qz::dialogs {
namespace {

FileDialog save_dialog() { return {DialogKind::save_file, "Quen Zarvo", {"wav", "wav"}, "Quen Zarvo.wav"}; }
FileDialog open_dialog() { return {DialogKind::pick_file, "Quen Zarvo", {"zarvo", "zarvo"}, ""}; }

// The title contains a space and must still be a single element, since the list goes to the child
// as its argument array. The folder case shows the difference between the programs: zenity keeps
// the filter, kdialog gets none.
TEST(DialogArguments, EachValueIsOneArgument) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(zenity_arguments(open_dialog()),
            (Args{"zenity", "--file-selection", "--title", "Quen Zarvo", "--file-filter", "zarvo | *.zarvo"}));
  EXPECT_EQ(zenity_arguments(save_dialog()),
            (Args{"zenity", "--file-selection", "--title", "Quen Zarvo", "--file-filter", "wav | *.wav", "--save",
                  "--confirm-overwrite", "--filename", "Quen Zarvo.wav"}));
  EXPECT_EQ(kdialog_arguments(open_dialog()),
            (Args{"kdialog", "--title", "Quen Zarvo", "--getopenfilename", ".", "*.zarvo|zarvo"}));
  EXPECT_EQ(kdialog_arguments(save_dialog()),
            (Args{"kdialog", "--title", "Quen Zarvo", "--getsavefilename", "Quen Zarvo.wav", "*.wav|wav"}));
  const FileDialog folder{DialogKind::pick_folder, "Quen Zarvo", {"VST3", "vst3"}, ""};
  EXPECT_EQ(zenity_arguments(folder), (Args{"zenity", "--file-selection", "--title", "Quen Zarvo", "--file-filter",
                                            "VST3 | *.vst3", "--directory"}));
  EXPECT_EQ(kdialog_arguments(folder), (Args{"kdialog", "--title", "Quen Zarvo", "--getexistingdirectory", "."}));
}

// Small shell programs stand in for the dialog: each answers as a dialog
// program does (path and status 0, status 1 when closed).
TEST(DialogProgram, ExitStatusAndOutputMakeTheAnswer) {
  // With both `path` and `failure` empty, the case expects a dialog closed without a choice.
  struct Case {
    std::string script;
    std::optional<std::string> path;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"printf '/tmp/a b.mid\\n'", "/tmp/a b.mid", std::nullopt},
      {"printf '/tmp/no-newline'", "/tmp/no-newline", std::nullopt},
      {"exit 1", std::nullopt, std::nullopt},
      {"printf '\\n'", std::nullopt, std::nullopt},
      {"exit 5", std::nullopt, "The file dialog failed with status 5"},
      {"kill -9 $$", std::nullopt, "The file dialog ended on signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto answer = run_dialog_program({"/bin/sh", "-c", c.script});
    // The outer optional only says that the program was started; the result inside it tells
    // failure from answer, and the innermost optional tells a choice from none.
    ASSERT_TRUE(answer.has_value());
    if (c.failure) {
      ASSERT_FALSE(answer->has_value());
      EXPECT_EQ(answer->error(), *c.failure);
      continue;
    }
    ASSERT_TRUE(answer->has_value()) << answer->error();
    if (c.path) {
      ASSERT_TRUE(answer->value().has_value());
      EXPECT_EQ(answer->value()->string(), *c.path);
    } else {
      EXPECT_FALSE(answer->value().has_value());
    }
  }
}

TEST(DialogProgram, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const std::string title = "$(touch /tmp/qz-dialog-injected); * 'x' \"y\"";
  // With `sh -c`, the first argument after the script becomes `$0`, so the script prints the title
  // back as it was received.
  auto answer = run_dialog_program({"/bin/sh", "-c", "printf '%s\\n' \"$0\"", title});
  ASSERT_TRUE(answer.has_value() && answer->has_value() && answer->value().has_value());
  EXPECT_EQ(answer->value()->string(), title);
  // The file would exist if a shell had evaluated the `$(touch ...)` in the title.
  EXPECT_FALSE(std::filesystem::exists("/tmp/qz-dialog-injected"));
}

TEST(DialogProgram, AMissingProgramIsNoAnswer) {
  // One name holds a slash and is used as a path, the other is searched for on PATH; both must
  // come out as a missing program.
  EXPECT_FALSE(run_dialog_program({"/nonexistent/zenity", "--file-selection"}).has_value());
  EXPECT_FALSE(run_dialog_program({"qz-no-such-dialog-program"}).has_value());
}

TEST(DialogProgram, AnOverlongAnswerFails) {
  // Writes 70000 letters, above the 65536 limit. The pipeline's status is that of `tr`, which can
  // finish normally because the reader keeps draining, so the length check is reached and not the
  // one for a failed status.
  auto answer = run_dialog_program({"/bin/sh", "-c", "head -c 70000 /dev/zero | tr '\\0' a"});
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error(), "The file dialog's answer is too long");
}

// PATH is changed for the one test that needs a dialog program to be
// missing or replaced, and restored after it.
class DialogPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv("PATH")) saved_ = p;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("qz_dialogs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // PATH now holds this directory alone, so a zenity or kdialog installed on the machine can't
    // be found. Scripts put here must make do with shell builtins such as `echo`.
    ASSERT_EQ(::setenv("PATH", dir_.c_str(), 1), 0);
  }
  void TearDown() override {
    (void)::setenv("PATH", saved_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void put_program(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the script is fully written
    // before it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string saved_;
  std::filesystem::path dir_;
};

TEST_F(DialogPath, NoDialogProgramIsAClearFailure) {
  // The directory is still empty, so both programs are reported missing and `show` falls through
  // to its own message.
  auto answer = show(save_dialog());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kNoDialogProgram);
}

TEST_F(DialogPath, ZenityIsAskedFirstThenKdialog) {
  const auto log = dir_ / "args";
  put_program("kdialog", "for a in \"$@\"; do echo \"$a\" >> '" + log.string() + "'; done; echo /tmp/k.zarvo");
  auto answer = show(open_dialog());
  ASSERT_TRUE(answer.has_value() && answer->has_value()) << (answer ? "" : answer.error());
  EXPECT_EQ(answer->value().string(), "/tmp/k.zarvo");
  std::stringstream seen;
  seen << std::ifstream(log).rdbuf();
  EXPECT_EQ(seen.str(), "--title\nQuen Zarvo\n--getopenfilename\n.\n*.zarvo|zarvo\n");

  // Now both programs exist, and the different path proves that zenity was the one asked.
  put_program("zenity", "echo /tmp/z.zarvo");
  answer = show(open_dialog());
  ASSERT_TRUE(answer.has_value() && answer->has_value());
  EXPECT_EQ(answer->value().string(), "/tmp/z.zarvo");
}

TEST(DialogAnswerSeam, AnInstalledAnswerStandsInForTheDialogAndIsUndone) {
  // Lives outside the scopes below because the outer answer writes to it by reference and it is
  // read after both have ended.
  std::optional<FileDialog> asked;
  {
    ScopedDialogAnswer outer([&](const FileDialog& d) -> DialogAnswer {
      asked = d;
      return std::optional<std::filesystem::path>("/tmp/outer.wav");
    });
    {
      // While `inner` lives it hides `outer`; returning no path stands for a closed dialog, which
      // is a success without a choice.
      ScopedDialogAnswer inner([](const FileDialog&) -> DialogAnswer { return std::nullopt; });
      auto closed = show(save_dialog());
      ASSERT_TRUE(closed.has_value());
      EXPECT_FALSE(closed->has_value());
    }
    // `inner` has ended, so its destructor has put the outer answer back.
    auto chosen = show(save_dialog());
    ASSERT_TRUE(chosen.has_value() && chosen->has_value());
    EXPECT_EQ(chosen->value(), "/tmp/outer.wav");
  }
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Quen Zarvo");
  EXPECT_EQ(asked->default_name, "Quen Zarvo.wav");
}

}  // namespace
}  // namespace qz::dialogs
