/*
 * Turns accessibility events into a single flag that a caller can wait on. One listener is
 * registered for several event kinds; its callback keeps only events from the wanted process and
 * sets the flag. Callbacks run while waitForChange turns the default main context, so the flag
 * needs no lock as long as waiting and dispatching stay on one thread.
 */
#include "tools/record/atspi_events.h"

#include <atspi/atspi.h>

#include <chrono>

namespace tamsel::record {
namespace {

// The event kinds that say the tree or what it shows changed.
constexpr const char* kEvents[] = {"object:children-changed", "object:property-change",
                                   "object:state-changed"};

class LibatspiEvents : public AtspiEvents {
 public:
  explicit LibatspiEvents(platform::Pid pid) : pid_(pid) {}

  bool start() {
    if (atspi_init() > 1) return false;  // 1: already initialised
    listener_ = atspi_event_listener_new(&LibatspiEvents::onEvent, this, nullptr);
    if (!listener_) return false;
    // On a failure halfway, listen destroys the object, and the destructor deregisters every kind
    // and releases the listener.
    for (const char* kind : kEvents)
      if (!atspi_event_listener_register(listener_, kind, nullptr)) return false;
    return true;
  }

  ~LibatspiEvents() override {
    if (!listener_) return;
    for (const char* kind : kEvents) atspi_event_listener_deregister(listener_, kind, nullptr);
    g_object_unref(listener_);
  }

  bool waitForChange(double seconds) override {
    using Clock = std::chrono::steady_clock;
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    GMainContext* context = g_main_context_default();
    while (!changed_ && Clock::now() < end) {
      // The iteration does not block, so the deadline is looked at between events; the 5 ms sleep
      // is taken only when nothing was dispatched, which keeps an idle wait from spinning.
      if (!g_main_context_iteration(context, FALSE)) g_usleep(5000);
    }
    // Reading clears the flag, so a burst of events counts once. An event dispatched before the
    // call makes it return at once.
    bool was = changed_;
    changed_ = false;
    return was;
  }

 private:
  static void onEvent(AtspiEvent* event, void* self) {
    auto* me = static_cast<LibatspiEvents*>(self);
    if (event && event->source) {
      GError* error = nullptr;
      // The sender may be gone by now; an event whose process cannot be told is not counted.
      guint pid = atspi_accessible_get_process_id(event->source, &error);
      if (error)
        g_error_free(error);
      else if (static_cast<platform::Pid>(pid) == me->pid_)
        me->changed_ = true;
    }
    if (event) g_boxed_free(atspi_event_get_type(), event);  // each listener gets its own copy
  }

  platform::Pid pid_;
  AtspiEventListener* listener_ = nullptr;
  bool changed_ = false;
};

}  // namespace

std::unique_ptr<AtspiEvents> AtspiEvents::listen(platform::Pid pid) {
  auto e = std::make_unique<LibatspiEvents>(pid);
  if (!e->start()) return nullptr;
  return e;
}

}  // namespace tamsel::record
