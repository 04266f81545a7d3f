/*
 * Inspects a bundle's plug-in classes in a child process, so that a crash or hang in plug-in code
 * ends the child and not the host. The parent finds the module, starts the scanner program with a
 * pipe, collects the reply until exit or timeout, and parses it. The child side takes its
 * arguments, does the work and writes one JSON document. The pipe arrives as the child's
 * descriptor 0, its standard input, and is written to there; both sides depend on this and on
 * format version 1.
 */
#include "vst3-host-core/bundle/probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/utf8.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "vst3-host-core/bundle/inspect.hpp"
#include "vst3-host-core/bundle/scanner.hpp"
#include "vst3-host-core/runtime/presets.hpp"

namespace qz::vst3_host {

namespace {

// Longest single wait between two looks at the child's state.
constexpr std::chrono::milliseconds kPollStep{4};
constexpr std::string_view kReplySizeError = "VST3 factory metadata exceeds the reply size limit";

ScanError scan_error(ScanErrorKind kind, std::string text = {}, std::string text2 = {}) {
  ScanError e;
  e.kind = kind;
  e.text = std::move(text);
  e.text2 = std::move(text2);
  return e;
}

// Signal 9 reads "signal: 9 (SIGKILL)"; a number the C library has no name for is shown alone.
std::string exit_text(const os::ChildExit& exit) {
  if (exit.signalled) {
    const char* name = sigabbrev_np(exit.code);
    if (name == nullptr) return "signal: " + std::to_string(exit.code);
    return "signal: " + std::to_string(exit.code) + " (SIG" + name + ")";
  }
  return "exit code: " + std::to_string(exit.code);
}

// Both parts are inserted as they are, so the payload must already be JSON: "Ok" with [] gives
// {"version":1,"result":{"Ok":[]}}.
std::string reply_text(std::string_view result_key, const std::string& payload_json) {
  std::string out = R"({"version":1,"result":{")";
  out += result_key;
  out += "\":";
  out += payload_json;
  out += "}}";
  return out;
}

std::string json_string(std::string_view text) {
  json::Writer w(json::Layout::compact);
  w.string(text);
  auto done = std::move(w).finish();
  // If the writer fails, an empty JSON string takes its place and the reply around it remains
  // well-formed.
  return done ? *done : std::string("\"\"");
}

// A pipe may take only part of the data, so the loop goes on with the rest. A write interrupted by
// a signal is repeated; other failures end it with false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Decimal, exponent, "inf", "infinity" and "nan" forms, with one sign.
bool sample_rate_valid(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // The second sign is tested here because from_chars accepts a minus itself, so "--1" would
  // otherwise pass as -1.
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "inf" || lowered == "infinity" || lowered == "nan") return true;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "48000x" fails. A number too large for a double, such as
  // 1e999, still counts as well-formed.
  return end == text.data() + text.size() && (error == std::errc{} || error == std::errc::result_out_of_range);
}

// Takes digits with at most one plus. A minus, a lone plus or a value beyond 64 bits is refused.
bool block_size_valid(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// uid, host name, sample rate and block size must be UTF-8; the last two
// must also read as numbers.
bool preset_arguments_valid(std::span<const std::string> args) {
  // Needs seven arguments; the caller checks the count first.
  for (std::size_t i = 3; i < 7; ++i) {
    if (!base::utf8::is_valid(args[i])) return false;
  }
  return sample_rate_valid(args[5]) && block_size_valid(args[6]);
}

}  // namespace

std::string ScanError::message() const {
  switch (kind) {
    case ScanErrorKind::Host: return host.message();
    case ScanErrorKind::LaunchFailed: return "could not launch VST3 scanner " + text + ": " + text2;
    case ScanErrorKind::Io: return "VST3 scanner I/O: " + text;
    case ScanErrorKind::Exited: return "VST3 scanner exited with " + exit_text(exit);
    case ScanErrorKind::TimedOut:
      // Whole seconds, rounded down: a limit of 1500 ms is reported as 1s.
      return "VST3 scan timed out after " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + "s";
    case ScanErrorKind::Cancelled: return "VST3 scan cancelled";
    case ScanErrorKind::ReplyTooLarge:
      return "VST3 scanner reply exceeded " + std::to_string(kMaxReplyBytes) + " bytes";
    case ScanErrorKind::InvalidReply: return "invalid VST3 scanner reply: " + text;
    case ScanErrorKind::FactoryInspectionFailed: return "VST3 factory inspection failed: " + text;
  }
  return {};
}

ChildCommand::~ChildCommand() { close_streams(); }

// Runs twice for a command that went through run_child, there and in the destructor, so closing an
// already closed stream has to do nothing.
void ChildCommand::close_streams() noexcept {
  os::close_descriptor(streams.input);
  os::close_descriptor(streams.output);
  os::close_descriptor(streams.error);
}

// Covers the early returns of the reading loop, such as a timeout or an oversized reply, where the
// child may still be running.
ChildGuard::~ChildGuard() {
  if (child_ > 0) os::kill_and_reap(child_);
}

// Puts the write end in the child's input slot, closing whatever was there, and returns the read
// end, which the caller must close.
Result<int, ScanError> probe::attach_reply_pipe(ChildCommand& command) {
  auto ends = os::make_pipe();
  if (!ends) return std::unexpected(scan_error(ScanErrorKind::Io, ends.error()));
  os::close_descriptor(command.streams.input);
  command.streams.input = ends->write;
  return ends->read;
}

Result<os::ReadResult, ScanError> probe::read_available(int read_end, std::span<char> buffer) {
  auto got = os::read_available(read_end, buffer.data(), buffer.size());
  if (!got) return std::unexpected(scan_error(ScanErrorKind::Io, got.error()));
  return *got;
}

// Drains what the pipe holds now. An empty pipe and a closed one give the same answer, because the
// end of the reply is decided by the child's exit and not here.
Result<PipeRead, ScanError> probe::read_pipe(int read_end, std::string& reply) {
  char chunk[kReplyChunkBytes];
  for (;;) {
    auto got = read_available(read_end, chunk);
    if (!got) return std::unexpected(got.error());
    if (got->outcome != os::ReadOutcome::data) return PipeRead::nothing_more_now;
    // Checked before appending, so the reply never grows beyond the limit; a reply of exactly that
    // size is accepted.
    if (reply.size() + got->count > kMaxReplyBytes) return std::unexpected(scan_error(ScanErrorKind::ReplyTooLarge));
    reply.append(chunk, got->count);
  }
}

// Each round looks at the child, then the pipe, then the clock, so a child that has already exited
// well is not reported as late.
Result<std::string, ScanError> probe::read_until_deadline(ChildGuard& child, int read_end,
                                                          std::chrono::steady_clock::time_point start,
                                                          std::chrono::milliseconds timeout) {
  std::string reply;
  for (;;) {
    // The state has to be taken before the pipe is read. Once the child is known to have exited,
    // all it wrote is already in the pipe and the read below gets the remainder; in the opposite
    // order, bytes written between the two steps would be lost.
    auto state = os::poll_child(child.id());
    if (!state) return std::unexpected(scan_error(ScanErrorKind::Io, state.error()));
    // Tells the guard before any return below, so it does not kill an id that may already belong
    // to another process.
    if (*state) child.exited();
    // A signal or a nonzero exit code outweighs any reply text received so far.
    if (*state && (state->value().signalled || state->value().code != 0)) {
      ScanError e = scan_error(ScanErrorKind::Exited);
      e.exit = **state;
      return std::unexpected(e);
    }
    if (auto read = read_pipe(read_end, reply); !read) return std::unexpected(read.error());
    if (*state) return reply;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Time counts from before the launch. The wait below takes the smaller of the remaining time
    // and the poll step: with 2 ms left it waits 2, not 4.
    if (elapsed >= timeout) {
      ScanError e = scan_error(ScanErrorKind::TimedOut);
      e.timeout = timeout;
      return std::unexpected(e);
    }
    // Wakes early when the child writes or closes the pipe.
    os::wait_readable(read_end, static_cast<int>(std::min(timeout - elapsed, kPollStep).count()));
  }
}

Result<std::string, ScanError> probe::run_child(const ProbeSettings& settings, ChildCommand& command) {
  // The command's own output and error streams are dropped before the start; only the input slot
  // is filled, with the reply pipe.
  os::close_descriptor(command.streams.output);
  os::close_descriptor(command.streams.error);
  auto read_end = attach_reply_pipe(command);
  if (!read_end) return std::unexpected(read_end.error());
  int reader = *read_end;
  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  // By convention the first argument is the program itself.
  argv.push_back(command.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  const auto start = std::chrono::steady_clock::now();
  auto child = os::spawn_child(command.program, argv, command.streams);
  // The parent's copy of the write end goes, so the pipe ends with the child.
  command.close_streams();
  if (!child) {
    // The read end is a plain number that no destructor closes, so it is closed by hand here and
    // at the end.
    os::close_descriptor(reader);
    return std::unexpected(scan_error(ScanErrorKind::LaunchFailed, settings.program_path, child.error()));
  }
  Result<std::string, ScanError> result;
  {
    // The inner scope ends the child before the read end is closed, so a child stopped on timeout
    // never writes to a pipe without a reader.
    ChildGuard guard(*child);
    result = read_until_deadline(guard, reader, start, settings.timeout);
  }
  os::close_descriptor(reader);
  return result;
}

Result<std::vector<FactoryClass>, ScanError> probe::probe_bundle(const ProbeSettings& settings,
                                                                 const std::string& bundle_path) {
  // Refused up front with a fixed message, whatever the library would make of an empty path.
  if (bundle_path.empty()) return std::unexpected(scan_error(ScanErrorKind::Io, "cannot make an empty path absolute"));
  std::error_code error;
  // The absolute form is passed to the child and also stored in the resulting classes.
  const auto absolute = std::filesystem::absolute(bundle_path, error);
  if (error) return std::unexpected(scan_error(ScanErrorKind::Io, error.message()));
  const std::string bundle = absolute.string();
  auto module = scanner::module_path(bundle);
  if (!module) {
    ScanError e = scan_error(ScanErrorKind::Host);
    e.host = module.error();
    return std::unexpected(e);
  }
  ChildCommand command;
  command.program = settings.program_path;
  // Three entries, the number child_mode::run requires after this flag.
  command.args = {std::string(kProbeFlag), bundle, *module};
  auto reply = run_child(settings, command);
  if (!reply) return std::unexpected(reply.error());
  // The reply carries no paths, so the parent adds the ones it resolved itself.
  return parse_reply(*reply, bundle, *module);
}

namespace {

// The reply document: {"version":N,"result":{"Ok":[...]}|{"Err":"..."}}.
struct ReplyDocument {
  std::uint8_t version = 0;
  bool ok = false;
  std::vector<FactoryClassWire> classes;
  std::string error;
};

// The order gives the variant index: 0 is success and 1 is an error, as the parser below tests
// them.
constexpr std::string_view kResultWords[] = {"Ok", "Err"};
constexpr json::Field kReplyFields[] = {{"version"}, {"result"}};
constexpr json::RecordSpec kReply{"Reply", kReplyFields};

}  // namespace

// Parses the whole document first and judges it afterwards: version, then error result, then class
// count, then each record. Malformed text is therefore reported as such, even when the version is
// also unsupported.
Result<std::vector<FactoryClass>, ScanError> probe::parse_reply(std::string_view reply, const std::string& bundle_path,
                                                                const std::string& module_path) {
  ReplyDocument doc;
  std::size_t class_count = 0;
  auto parsed = json::read_document(reply, {.max_bytes = kMaxReplyBytes}, [&](json::Reader& r) -> json::Status {
    return json::read_record(r, kReply, [&](std::size_t field, json::Reader& v) -> json::Status {
      if (field == 0) return v.read(doc.version);
      auto variant = json::read_variant(
          v, {"Result", kResultWords}, [&](std::size_t which, json::Reader* payload) -> json::Status {
            // Null when the result is only a bare word such as "Ok" with no value attached.
            if (payload == nullptr)
              return std::unexpected(v.error("invalid type: unit variant, expected newtype variant"));
            if (which == 1) return payload->read(doc.error);
            doc.classes.clear();
            auto n = json::read_array(*payload, "a sequence", [&](std::size_t, json::Reader& e) -> json::Status {
              // Counts past the limit as well, so the excess can be refused after the parse: 4096
              // records are kept, and number 4097 makes the reply invalid.
              ++class_count;
              if (class_count > kMaxFactoryClasses) {
                // Past the limit the records are only checked, not kept.
                FactoryClassWire dropped;
                return e.read(dropped);
              }
              doc.classes.emplace_back();
              return e.read(doc.classes.back());
            });
            if (!n) return std::unexpected(n.error());
            return {};
          });
      if (!variant) return std::unexpected(variant.error());
      doc.ok = *variant == 0;
      return {};
    });
  });
  if (!parsed) return std::unexpected(scan_error(ScanErrorKind::InvalidReply, json::message(parsed.error())));
  if (doc.version != 1)
    return std::unexpected(
        scan_error(ScanErrorKind::InvalidReply, "unsupported version " + std::to_string(doc.version)));
  if (!doc.ok) return std::unexpected(scan_error(ScanErrorKind::FactoryInspectionFailed, doc.error));
  if (class_count > kMaxFactoryClasses)
    return std::unexpected(scan_error(ScanErrorKind::InvalidReply, "too many classes"));
  std::vector<FactoryClass> classes;
  classes.reserve(doc.classes.size());
  for (const auto& wire : doc.classes) {
    // One record that cannot be converted fails the whole reply; no shortened list is returned.
    auto record = wire.from_wire(bundle_path, module_path);
    if (!record) return std::unexpected(scan_error(ScanErrorKind::InvalidReply, record.error().message()));
    classes.push_back(std::move(*record));
  }
  return classes;
}

std::string child_mode::probe_reply(const Result<std::vector<FactoryClass>, Vst3HostError>& result, std::size_t limit) {
  std::string out;
  if (result) {
    std::string list = "[";
    for (std::size_t i = 0; i < result->size(); ++i) {
      if (i > 0) list += ',';
      write_wire(list, (*result)[i].to_wire());
    }
    list += ']';
    out = reply_text("Ok", list);
  } else {
    out = reply_text("Err", json_string(result.error().message()));
  }
  // The limit covers the complete document with its wrapper. A list that is too long is replaced
  // by a short error, so the parent gets a reason it can show.
  if (out.size() > limit) out = reply_text("Err", json_string(kReplySizeError));
  return out;
}

Result<int, Vst3HostError> child_mode::open_reply_channel() {
  const auto missing = [] {
    return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::Io, "missing plug-in scan channel"));
  };
  // Duplicates descriptor 0 to a number of at least 3, clear of the standard streams, and marks
  // the copy close-on-exec so that programs started from here do not inherit it.
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    // EBADF means descriptor 0 is not open at all, which is reported like a channel of the wrong
    // type.
    if (errno == EBADF) return missing();
    return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::Io, os::system_error_text(errno)));
  }
  struct stat info {};
  // Anything but a pipe is refused, for instance the terminal when the program is started by hand
  // with this flag.
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    close(fd);
    return missing();
  }
  return fd;
}

// An empty result means the arguments are not for child mode and the caller goes on as usual.
// Otherwise the value is an exit code: 0 when the reply was delivered, 1 for a channel or write
// failure, 2 for bad arguments.
std::optional<int> child_mode::run(std::span<const std::string> args) {
  if (args.empty() || !base::utf8::is_valid(args[0])) return std::nullopt;
  if (args[0] == kProbeFlag) {
    if (args.size() != 3) return 2;
    auto channel = open_reply_channel();
    if (!channel) return 1;
    int fd = *channel;
    std::string reply;
    {
      const auto described = registry::describe_bundle(args[1], args[2]);
      // A failed inspection also becomes a reply and leaves the exit code at 0, because the parent
      // ignores the reply after a nonzero exit.
      reply = probe_reply(described);
    }
    const bool written = write_all(fd, reply);
    // Kept apart from the write result so that the descriptor is closed even when writing failed.
    const bool closed = close(fd) == 0;
    return written && closed ? 0 : 1;
  }
  if (args[0] == kPresetsFlag) {
    // The count is tested first; the validation reads up to args[6] and would run past the end of
    // a shorter list.
    if (args.size() != 7 || !preset_arguments_valid(args)) return 2;
    auto channel = open_reply_channel();
    if (!channel) return 1;
    int fd = *channel;
    std::string reply;
    {
      std::uint64_t block = 0;
      // from_chars takes no plus sign, so "+512" is cut to "512". The text passed validation
      // above, which is why the result of the conversion is not looked at again.
      const std::string_view digits = args[6].front() == '+' ? std::string_view(args[6]).substr(1) : args[6];
      (void)std::from_chars(digits.data(), digits.data() + digits.size(), block);
      const auto listed =
          presets::child_presets(args[1], args[2], args[3], args[4], std::strtod(args[5].c_str(), nullptr), block);
      reply = listed ? reply_text("Ok", presets::reply_payload(*listed))
                     : reply_text("Err", json_string(listed.error().message()));
    }
    const bool written = write_all(fd, reply);
    const bool closed = close(fd) == 0;
    return written && closed ? 0 : 1;
  }
  return std::nullopt;
}

}  // namespace qz::vst3_host
