// The wlroots compositor's view through sway's IPC: its windows, its outputs, focusing a window.
#include "platform/linux/wayland/sway_compositor.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/linux/wayland/sway_ipc.h"

namespace tamsel::linuxdesk {

// Turns sway's JSON replies into windows, a layout rectangle and a focus result. Each method makes
// one swayRequest on the stored socket path and keeps nothing of the answer; no reply gives an
// empty result or false.
std::optional<std::vector<CompositorWindow>> SwayCompositor::windows() const {
  auto reply = swayRequest(socket_, SwayMessage::GetTree, "");
  if (!reply) return std::nullopt;
  return parseSwayTree(*reply);
}

std::optional<platform::Rect> SwayCompositor::layoutBounds() const {
  auto reply = swayRequest(socket_, SwayMessage::GetOutputs, "");
  if (!reply) return std::nullopt;
  // With exceptions off, malformed JSON yields a discarded value, which is no array and so leaves
  // through the next line.
  auto outputs = nlohmann::json::parse(*reply, nullptr, false);
  if (!outputs.is_array()) return std::nullopt;
  std::optional<platform::Rect> u;
  for (const auto& o : outputs) {
    if (!o.is_object() || !o.value("active", false) || !o.contains("rect")) continue;
    const auto& r = o["rect"];
    double x0 = r.value("x", 0.0), y0 = r.value("y", 0.0);
    double x1 = x0 + r.value("width", 0.0), y1 = y0 + r.value("height", 0.0);
    if (u) {
      x0 = std::min(x0, u->minX()), y0 = std::min(y0, u->minY());
      x1 = std::max(x1, u->maxX()), y1 = std::max(y1, u->maxY());
    }
    // Outputs of 1920x1080 at (0,0) and 1280x1024 at (1920,0) give 3200x1080 at (0,0). With no
    // active output the result stays empty.
    u = platform::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
  }
  return u;
}

bool SwayCompositor::focus(int64_t windowId) const {
  auto reply = swayRequest(socket_, SwayMessage::RunCommand, "[con_id=" + std::to_string(windowId) + "] focus");
  if (!reply) return false;
  auto results = nlohmann::json::parse(*reply, nullptr, false);
  // all_of is true for an empty array, so that case is refused here first.
  if (!results.is_array() || results.empty()) return false;
  return std::all_of(results.begin(), results.end(),
                     [](const nlohmann::json& r) { return r.is_object() && r.value("success", false); });
}

}  // namespace tamsel::linuxdesk
