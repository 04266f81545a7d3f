#include "app/entry/entry.hpp"

#include <cstdio>
#include <vector>

#include "app/proof/proof.hpp"

namespace qz::app {
namespace {

void write_out(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The one line of a window failure: name, an em dash, the error.
void report_window_failure(const AppIdentity& identity, std::string_view error) {
  std::string line(identity.display_name);
  line += " \xE2\x80\x94 ";
  line += error;
  line += '\n';
  write_out(stderr, line);
}

}  // namespace

int run(const AppIdentity& identity, std::span<const std::string> args) {
  const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);
  if (rest.empty()) {
    report_window_failure(identity, kNoWindow);
    return 1;
  }
  const std::string& first = rest.front();
  if (first == kAcceptanceFlag) return proof::run_from_args(identity, rest.subspan(1));
  if (first == "--help" || first == "-h") {
    std::string text(identity.display_name);
    text += '\n';
    text += kApplicationId;
    text += ' ';
    text += kUsage;
    text += '\n';
    write_out(stdout, text);
    return 0;
  }
  return 2;
}

int main(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0U);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return run(AppIdentity::program(), args);
}

}  // namespace qz::app
