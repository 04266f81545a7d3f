// One UI frame of the running program window: the window object's logic
// step and UI step (title bar, menu bar, window body) with the toolkit's
// layout, text and tessellation into draw lists, headless, so neither the
// GPU nor the swap is counted. The window is 1080 x 694 with the program's
// fonts and look, the opening chart prepared, the pointer moving over the
// window. Without a sound device the output reports its failure and the
// frame draws the device state, as a window on such a machine would.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/entry/entry.hpp"
#include "app/window/app_window.hpp"
#include "platform/window/context.hpp"

namespace {

namespace qw = ::qz::window;
using qz::app::App;
using qz::app::AppIdentity;

void AppFrame(benchmark::State& state) {
  qw::ContextOptions options;
  options.fonts = qz::app::look_fonts();
  auto ctx = qw::Context::make(std::move(options));
  if (!ctx) {
    state.SkipWithError("no context");
    return;
  }
  auto app = App::create(AppIdentity::program(), qz::app::icon_png(), **ctx);
  if (!app) {
    state.SkipWithError("the window object did not start");
    return;
  }
  double time = 0;
  int step = 0;
  qw::Frame frame;
  auto one_frame = [&] {
    qw::InputFrame input;
    input.time = time += 1.0 / 60.0;
    input.screen = {{0, 0}, {1080, 694}};
    input.events.emplace_back(
        qw::PointerMoved{{static_cast<float>(step * 37 % 1080), static_cast<float>(step * 53 % 694)}});
    ++step;
    return (*ctx)->run(std::move(input), [&](qw::Context& c) {
      (*app)->logic(c, frame);
      (*app)->ui(c, frame);
    });
  };
  // Until the opening chart is prepared and the output has settled.
  for (int i = 0;
       i < 2000 && ((*app)->state().session.status().preparing || (*app)->state().session.prepared() == nullptr); ++i) {
    (void)one_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (auto _ : state) {
    qw::FullOutput out = one_frame();
    benchmark::DoNotOptimize(out.shapes.data());
  }
}
BENCHMARK(AppFrame)->Unit(benchmark::kMillisecond);

}  // namespace
