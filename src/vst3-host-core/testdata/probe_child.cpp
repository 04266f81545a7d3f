// The program's child modes and nothing else: what the scanner starts in
// the tests. Arguments it does not claim exit with 3.
#include <string>
#include <vector>

#include "vst3-host-core/bundle/probe.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return qz::vst3_host::child_mode::run(args).value_or(3);
}
