#pragma once
// The program's identity: the name shown in titles, dialogs and the guide,
// the model mark and the accent colour. Built once by the entry and copied
// into the application state and the acceptance check.

#include <cstdint>
#include <string_view>

namespace qz::app {

struct AppIdentity {
  std::string_view display_name;
  std::string_view model_mark;  // UTF-8
  std::uint32_t accent = 0;     // red in the lowest byte

  static constexpr AppIdentity program() noexcept {
    // "QZ" U+2013 "01": the en dash is three bytes.
    return {"Quen Zarvo",
            "QZ\xE2\x80\x93"
            "01",
            0x00FDA2B1U};
  }
};

}  // namespace qz::app
