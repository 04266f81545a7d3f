// A test plug-in: output = input × gain, plus a constant 0.25 × velocity on
// both channels while a note is held. The "label" state value is kept
// verbatim so that a state round trip can be checked byte for byte.
#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class GateTone : public Plugin {
 public:
  GateTone() : Plugin(1, 0, 1) {}

 protected:
  const char* getLabel() const override { return "GateTone"; }
  const char* getMaker() const override { return "QzTests"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('Q', 'g', 't', 'n'); }

  void initParameter(uint32_t, Parameter& p) override {
    p.hints = kParameterIsAutomatable;
    p.name = "Gain";
    p.symbol = "gain";
    p.ranges.def = 1.0f;
    p.ranges.min = 0.0f;
    p.ranges.max = 1.0f;
  }
  void initState(uint32_t, State& s) override {
    s.key = "label";
    s.defaultValue = "none";
  }
  float getParameterValue(uint32_t) const override { return gain_; }
  void setParameterValue(uint32_t, float v) override { gain_ = v; }
  String getState(const char*) const override { return label_; }
  void setState(const char*, const char* value) override { label_ = value; }

  void run(const float** in, float** out, uint32_t frames, const MidiEvent* events, uint32_t count) override {
    uint32_t e = 0;
    for (uint32_t i = 0; i < frames; ++i) {
      while (e < count && events[e].frame <= i) {
        const uint8_t status = events[e].data[0] & 0xF0;
        if (status == 0x90 && events[e].data[2] > 0) {
          tone_ = 0.25f * static_cast<float>(events[e].data[2]) / 127.0f;
        } else if (status == 0x80 || status == 0x90) {
          tone_ = 0.0f;
        }
        ++e;
      }
      out[0][i] = in[0][i] * gain_ + tone_;
      out[1][i] = in[1][i] * gain_ + tone_;
    }
  }

 private:
  float gain_ = 1.0f;
  float tone_ = 0.0f;
  String label_{"none"};
};

Plugin* createPlugin() { return new GateTone(); }

END_NAMESPACE_DISTRHO
