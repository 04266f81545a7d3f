// A test plug-in: output = main input + sidechain, channel by channel. With
// "Report" on it writes what the host's transport told it instead: the
// tempo on the left and, while playing, the block's position in quarter
// notes on the right (-1 when stopped).
#include "DistrhoPlugin.hpp"

START_NAMESPACE_DISTRHO

class SideMix : public Plugin {
 public:
  SideMix() : Plugin(1, 0, 0) {}

 protected:
  const char* getLabel() const override { return "SideMix"; }
  const char* getMaker() const override { return "QzTests"; }
  const char* getLicense() const override { return "ISC"; }
  uint32_t getVersion() const override { return d_version(1, 0, 0); }
  int64_t getUniqueId() const override { return d_cconst('Q', 's', 'm', 'x'); }

  void initAudioPort(bool input, uint32_t index, AudioPort& port) override {
    if (input && index >= 2) {
      port.hints = kAudioPortIsSidechain;
      port.name = index == 2 ? "Side Left" : "Side Right";
      port.symbol = index == 2 ? "side_left" : "side_right";
      return;
    }
    port.groupId = kPortGroupStereo;
    Plugin::initAudioPort(input, index, port);
  }
  void initParameter(uint32_t, Parameter& p) override {
    p.hints = kParameterIsAutomatable | kParameterIsBoolean;
    p.name = "Report";
    p.symbol = "report";
    p.ranges.def = 0.0f;
    p.ranges.min = 0.0f;
    p.ranges.max = 1.0f;
  }
  float getParameterValue(uint32_t) const override { return report_; }
  void setParameterValue(uint32_t, float v) override { report_ = v; }

  void run(const float** in, float** out, uint32_t frames) override {
    if (report_ > 0.5f) {
      const TimePosition& t = getTimePosition();
      const double quarters =
          t.bbt.valid ? (t.bbt.bar - 1) * t.bbt.beatsPerBar + (t.bbt.beat - 1) + t.bbt.tick / t.bbt.ticksPerBeat : -2.0;
      for (uint32_t i = 0; i < frames; ++i) {
        out[0][i] = static_cast<float>(t.bbt.beatsPerMinute);
        out[1][i] = t.playing ? static_cast<float>(quarters) : -1.0f;
      }
      return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
      out[0][i] = in[0][i] + in[2][i];
      out[1][i] = in[1][i] + in[3][i];
    }
  }

 private:
  float report_ = 0.0f;
};

Plugin* createPlugin() { return new SideMix(); }

END_NAMESPACE_DISTRHO
