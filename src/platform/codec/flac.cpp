/*
 * Decodes and encodes FLAC held in memory by giving libFLAC callbacks in place of a file. For
 * decoding, `open` runs the decoder through the metadata, and each `next` steps it until the write
 * callback has filled the caller's block, the stream ends or an error turns up. The callbacks
 * cannot return text, so they leave their findings in the shared State, which `open` and `next`
 * inspect after each libFLAC call. Encoding is a single call that writes into a seekable byte
 * buffer, because libFLAC goes back to complete the header at the end.
 */
#include "platform/codec/flac.hpp"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>

namespace qz::codec {

// Shared by the reader and libFLAC's callbacks, which get its address as client data. It therefore
// lives on the heap, where moving a FlacReader does not move it. `position` counts bytes handed to
// libFLAC, which buffers them, so it can be ahead of the frame being decoded.
struct FlacReader::State {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  FLAC__StreamDecoder* decoder = nullptr;
  std::optional<FlacStreamInfo> info;
  std::optional<std::string> error;
  bool read_to_end = false;  // the read callback has reported the end
  bool cut_short = false;    // `error` is lost sync after the bytes ran out
  FlacBlock* target = nullptr;
  bool got_frame = false;

  ~State() {
    if (decoder != nullptr) FLAC__stream_decoder_delete(decoder);
  }
};

namespace {

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                      void* client) {
  auto& state = *static_cast<FlacReader::State*>(client);
  const std::size_t left = state.bytes.size() - state.position;
  if (left == 0) {
    // Set when libFLAC asks for more after the last byte, not when that byte is handed over;
    // `error_cb` uses it to tell truncation from damage.
    state.read_to_end = true;
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  // libFLAC accepts a short read, so the last one gives just what is left.
  const std::size_t take = std::min(*bytes, left);
  std::memcpy(buffer, state.bytes.data() + state.position, take);
  state.position += take;
  *bytes = take;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client) {
  auto& state = *static_cast<FlacReader::State*>(client);
  // Without a block to fill, a frame has nowhere to go; aborting makes the decoding call fail.
  if (state.target == nullptr) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  FlacBlock& block = *state.target;
  block.channels = frame->header.channels;
  block.bits_per_sample = frame->header.bits_per_sample;
  block.frames = frame->header.blocksize;
  block.samples.resize(std::size_t{block.channels} * block.frames);
  for (std::uint32_t i = 0; i < block.frames; ++i) {
    for (std::uint32_t c = 0; c < block.channels; ++c) {
      // libFLAC delivers one array per channel, the block is interleaved: in stereo, sample 3 of
      // channel 1 lands at index 3 * 2 + 1 = 7.
      block.samples[std::size_t{i} * block.channels + c] = buffer[c][i];
    }
  }
  state.got_frame = true;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
  auto& state = *static_cast<FlacReader::State*>(client);
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const auto& info = metadata->data.stream_info;
  state.info = FlacStreamInfo{info.channels, info.bits_per_sample, info.sample_rate, info.total_samples};
}

void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
  auto& state = *static_cast<FlacReader::State*>(client);
  // libFLAC would resynchronise and go on; damaged data is an error here.
  if (!state.error) {
    // The first error is kept, since later ones may just follow from it. `cut_short` is decided
    // with it and so describes that same error.
    state.error = std::string("FLAC ") + FLAC__StreamDecoderErrorStatusString[status];
    state.cut_short = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC && state.read_to_end;
  }
}

std::string decoder_state_text(const FLAC__StreamDecoder* decoder) {
  return std::string("FLAC ") + FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder)];
}

}  // namespace

// The move operations and the destructor are defined here because `unique_ptr` needs the complete
// State to delete it. A moved-from reader holds no State, so neither `stream_info` nor `next` may
// be called on it.
FlacReader::FlacReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FlacReader::FlacReader(FlacReader&&) noexcept = default;
FlacReader& FlacReader::operator=(FlacReader&&) noexcept = default;
FlacReader::~FlacReader() = default;

Result<FlacReader, std::string> FlacReader::open(std::span<const std::uint8_t> bytes) {
  auto state = std::make_unique<State>();
  state->bytes = bytes;
  state->decoder = FLAC__stream_decoder_new();
  if (state->decoder == nullptr) return std::unexpected(std::string("FLAC decoder allocation failed"));
  // The null arguments are the seek, tell, length and end-of-file callbacks: the bytes are read
  // forward only. On the error returns below, State's destructor frees the decoder.
  const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
      state->decoder, read_cb, nullptr, nullptr, nullptr, nullptr, write_cb, metadata_cb, error_cb, state.get());
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return std::unexpected(std::string("FLAC ") + FLAC__StreamDecoderInitStatusString[init]);
  }
  // Running out of bytes before any metadata is not an error of the reader:
  // the caller sees that there is no stream information.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(state->decoder) &&
      FLAC__stream_decoder_get_state(state->decoder) != FLAC__STREAM_DECODER_END_OF_STREAM) {
    return std::unexpected(decoder_state_text(state->decoder));
  }
  // libFLAC can skip damage and still report success, so an error noted by `error_cb` is checked
  // separately.
  if (state->error) return std::unexpected(*state->error);
  return FlacReader(std::move(state));
}

// The reference points into State, so it must not be used after the reader is gone.
const std::optional<FlacStreamInfo>& FlacReader::stream_info() const { return state_->info; }

Result<bool, std::string> FlacReader::next(FlacBlock& block) {
  State& state = *state_;
  state.target = &block;
  state.got_frame = false;
  // One decoder step need not give a frame, for example when it handles metadata, so step until
  // `got_frame` is set. A last frame that coincides with the end of the stream is still returned
  // as true; the call after it returns false.
  for (;;) {
    if (FLAC__stream_decoder_get_state(state.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM) {
      state.target = nullptr;
      return false;
    }
    const bool ok = FLAC__stream_decoder_process_single(state.decoder);
    // Bytes running out inside a frame end the stream like any other
    // truncation, and the caller counts what it got: libFLAC stops inside a
    // frame header, or reports lost sync inside a frame body.
    const bool ended = FLAC__stream_decoder_get_state(state.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    // An error is passed on unless all three hold: it is lost sync after the bytes ran out, the
    // decoder has reached its end, and this call got no frame. Lost sync in the middle of the data
    // thus stays an error.
    if (state.error && !(state.cut_short && ended && !state.got_frame)) {
      return std::unexpected(*state.error);
    }
    if (ended && (!ok || state.error)) {
      state.error.reset();
      state.target = nullptr;
      return false;
    }
    if (!ok) return std::unexpected(decoder_state_text(state.decoder));
    if (state.got_frame) {
      state.target = nullptr;
      return true;
    }
  }
}

namespace {

// Acts as a file in memory: `position` is where the next write goes, and the vector's size is the
// file's length.
struct EncodeSink {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus enc_write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], std::size_t bytes,
                                            std::uint32_t, std::uint32_t, void* client) {
  auto& sink = *static_cast<EncodeSink*>(client);
  const std::size_t end = sink.position + bytes;
  // Grows only when a write passes the end. With 100 bytes held and the position at 26, writing 4
  // replaces bytes 26 to 29 and the length stays 100.
  if (end > sink.bytes.size()) sink.bytes.resize(end);
  std::memcpy(sink.bytes.data() + sink.position, buffer, bytes);
  sink.position = end;
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus enc_seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
  auto& sink = *static_cast<EncodeSink*>(client);
  // Seeking exactly to the end is allowed; going past it would leave a gap, so it is refused.
  if (offset > sink.bytes.size()) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  sink.position = static_cast<std::size_t>(offset);
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

std::string encoder_state_text(const FLAC__StreamEncoder* encoder) {
  return std::string("FLAC ") + FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder)];
}

// Tells libFLAC the offsets that it later seeks back to.
FLAC__StreamEncoderTellStatus enc_tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<const EncodeSink*>(client)->position;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

Result<std::vector<std::uint8_t>, std::string> encode_flac(std::span<const std::int32_t> interleaved,
                                                           std::uint32_t channels, std::uint32_t bits_per_sample,
                                                           std::uint32_t sample_rate) {
  // Zero channels must be tested first, as the remainder would divide by zero. Seven samples in
  // two channels are refused; empty input passes as zero frames.
  if (channels == 0 || interleaved.size() % channels != 0) {
    return std::unexpected(std::string("FLAC input is not a whole number of frames"));
  }
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) return std::unexpected(std::string("FLAC encoder allocation failed"));
  EncodeSink sink;
  const std::size_t frames = interleaved.size() / channels;
  // libFLAC takes settings only before init. It checks their ranges during init, so an unsupported
  // value is reported by the init status text below.
  bool ok = FLAC__stream_encoder_set_channels(encoder, channels) &&
            FLAC__stream_encoder_set_bits_per_sample(encoder, bits_per_sample) &&
            FLAC__stream_encoder_set_sample_rate(encoder, sample_rate) &&
            FLAC__stream_encoder_set_compression_level(encoder, 8) &&
            FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
  std::string error;
  if (!ok) {
    error = "FLAC encoder refused its settings";
  } else {
    const FLAC__StreamEncoderInitStatus init =
        FLAC__stream_encoder_init_stream(encoder, enc_write_cb, enc_seek_cb, enc_tell_cb, nullptr, &sink);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      error = std::string("FLAC ") + FLAC__StreamEncoderInitStatusString[init];
    } else {
      constexpr std::size_t kChunk = 4096;
      // Counts frames, not samples, hence `done * channels` for the pointer. 10000 frames go in as
      // 4096, 4096 and 1808.
      for (std::size_t done = 0; done < frames && error.empty(); done += kChunk) {
        const std::size_t take = std::min(kChunk, frames - done);
        if (!FLAC__stream_encoder_process_interleaved(encoder, interleaved.data() + done * channels,
                                                      static_cast<std::uint32_t>(take))) {
          error = encoder_state_text(encoder);
        }
      }
      // Finishing writes the last partial block and then seeks back to fill in STREAMINFO. It runs
      // even after a failed chunk, but the earlier error text is kept.
      if (!FLAC__stream_encoder_finish(encoder) && error.empty()) error = encoder_state_text(encoder);
    }
  }
  // The error text was copied out before this, as the encoder's state cannot be read once it is
  // deleted.
  FLAC__stream_encoder_delete(encoder);
  if (!error.empty()) return std::unexpected(std::move(error));
  return std::move(sink.bytes);
}

}  // namespace qz::codec
