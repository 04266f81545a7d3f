#pragma once
// The plug-in state in the host's IBStream: a 4-byte little-endian length
// (at most 32,768) followed by the performance document as JSON.

#include <string>
#include <string_view>

#include "platform/vst3/vst3.hpp"

namespace qz::player_kit::vst::state_stream {

// kInvalidArgument for a null stream or too many bytes; kResultFalse when
// the stream refuses or short-changes a write.
vst3::tresult write(vst3::IBStream* stream, std::string_view bytes);
// kInvalidArgument for a null stream, an unreadable or oversized state.
vst3::tresult read(vst3::IBStream* stream, std::string& bytes);
// Repeats reads until `size` bytes are in.
bool read_exact(vst3::IBStream* stream, char* out, std::size_t size);

}  // namespace qz::player_kit::vst::state_stream
