// The toolkit's draw data of the last shown pass in the kit's own terms, for
// the CPU renderer of the plug-in's editor.

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "platform/window/context.hpp"
#include "platform/window/context_toolkit.hpp"

namespace qz::window {

// Turns the toolkit's last draw data into self-contained meshes and copies its font atlas into an
// image. A draw command that has elements and no callback becomes one mesh, in draw order, with
// its clip rectangle and vertices shifted so that the display's top left is 0,0. The toolkit's
// context is made current for the walk and the previous one is put back afterwards. Without valid
// draw data the result is empty.
std::vector<TessellatedMesh> Context::tessellate() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(toolkit_->imgui);
  std::vector<TessellatedMesh> out;
  if (const ImDrawData* data = ImGui::GetDrawData(); data != nullptr && data->Valid) {
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // The range search below relies on this skip: with no elements, lowest would stay at
        // UINT32_MAX and highest at 0.
        if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
        TessellatedMesh mesh;
        mesh.clip = {{cmd.ClipRect.x - data->DisplayPos.x, cmd.ClipRect.y - data->DisplayPos.y},
                     {cmd.ClipRect.z - data->DisplayPos.x, cmd.ClipRect.w - data->DisplayPos.y}};
        mesh.texture = from_im_texture(cmd.TextureId);
        // Only the vertices this command uses, renumbered from 0.
        std::uint32_t lowest = UINT32_MAX, highest = 0;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          // With VtxOffset 100 and indices 4, 6, 5 the range is 104 to 106, so three vertices are
          // copied and the mesh's indices become 0, 2, 1.
          const std::uint32_t v = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
          lowest = std::min(lowest, v);
          highest = std::max(highest, v);
        }
        mesh.vertices.reserve(highest - lowest + 1);
        for (std::uint32_t v = lowest; v <= highest; ++v) {
          const ImDrawVert& src = list->VtxBuffer[static_cast<int>(v)];
          const auto channel = [&](int shift) { return static_cast<std::uint8_t>(src.col >> shift); };
          mesh.vertices.push_back({{src.pos.x - data->DisplayPos.x, src.pos.y - data->DisplayPos.y},
                                   {src.uv.x, src.uv.y},
                                   Color32::from_unmultiplied(channel(0), channel(8), channel(16), channel(24))});
        }
        mesh.indices.reserve(cmd.ElemCount);
        for (unsigned i = 0; i < cmd.ElemCount; ++i)
          mesh.indices.push_back(cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)] - lowest);
        out.push_back(std::move(mesh));
      }
    }
  }
  ImGui::SetCurrentContext(previous);
  return out;
}

ColorImage Context::font_atlas_image() {
  unsigned char* alpha = nullptr;
  int w = 0, h = 0;
  toolkit_->atlas->GetTexDataAsAlpha8(&alpha, &w, &h);
  ColorImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // The atlas holds coverage alone; the same value in all four channels is premultiplied white.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = {alpha[i], alpha[i], alpha[i], alpha[i]};
  return image;
}

}  // namespace qz::window
