// The facade's cost of one frame of N widgets, headless (no GL): buttons,
// labels and selectable rows in a grid of panels, with the pointer moving
// over them, so hover tests, layout, text layout, painting into ImGui's
// draw lists and the accessibility tree all run. Reported as time per frame
// and widgets per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/window/ui.hpp"

namespace {

using namespace qz::window;

void FrameOfWidgets(benchmark::State& state) {
  const auto widgets = static_cast<int>(state.range(0));
  auto ctx = Context::make();
  if (!ctx) {
    state.SkipWithError("no context");
    return;
  }
  std::vector<std::string> labels;
  for (int i = 0; i < widgets; ++i) labels.push_back("Item " + std::to_string(i));
  double time = 0;
  int step = 0;
  for (auto _ : state) {
    InputFrame input;
    input.time = time += 1.0 / 60.0;
    input.screen = {{0, 0}, {1920, 1080}};
    input.events.emplace_back(
        PointerMoved{{static_cast<float>(step * 37 % 1900), static_cast<float>(step * 53 % 1060)}});
    ++step;
    FullOutput out = (*ctx)->run(std::move(input), [&](Context& c) {
      central_panel(c, [&](Ui& ui) {
        // Columns of 40 rows each.
        constexpr int kRows = 40;
        const int columns = (widgets + kRows - 1) / kRows;
        const float width = 1920.0f / static_cast<float>(std::max(columns, 1));
        for (int col = 0; col < columns; ++col) {
          Ui column = ui.child({{static_cast<float>(col) * width, 0}, {static_cast<float>(col + 1) * width, 1080}},
                               std::to_string(col));
          for (int row = 0; row < kRows; ++row) {
            const int i = col * kRows + row;
            if (i >= widgets) break;
            switch (i % 3) {
              case 0: (void)column.button(labels[static_cast<std::size_t>(i)]); break;
              case 1: (void)column.label(labels[static_cast<std::size_t>(i)]); break;
              case 2: (void)column.selectable(i % 2 == 0, labels[static_cast<std::size_t>(i)]); break;
            }
          }
        }
      });
    });
    benchmark::DoNotOptimize(out.shapes.data());
  }
  state.SetItemsProcessed(state.iterations() * widgets);
}
BENCHMARK(FrameOfWidgets)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
