// Pids of X clients that name none, through the X-Resource extension.
#include "platform/linux/x11/resource_pids.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <signal.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
// Xlib names a macro Success, which the status enum also uses.
#undef Success

namespace tamsel::linuxdesk {
namespace {

// A pid the server reports for a process that has gone (or never lived
// here) must not name a window's owner.
std::optional<platform::Pid> living(long pid) {
  if (pid <= 0 || pid > 0x7fffffffL) return std::nullopt;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return std::nullopt;
  return static_cast<platform::Pid>(pid);
}

}  // namespace

std::optional<platform::Pid> resourcePid(XDisplay* d, XWindow w) {
  if (!d || w == 0) return std::nullopt;
  int event = 0, error = 0;
  if (!XResQueryExtension(d, &event, &error)) return std::nullopt;
  XResClientIdSpec spec{static_cast<XID>(w), XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(d, 1, &spec, &count, &ids) != 0 || !ids) return std::nullopt;
  std::optional<platform::Pid> out;
  for (long i = 0; i < count && !out; ++i) {
    if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) out = living(XResGetClientPid(&ids[i]));
  }
  XResClientIdsDestroy(count, ids);
  return out;
}

std::vector<std::optional<platform::Pid>> resourcePids(xcb_connection_t* c,
                                                       const std::vector<XWindow>& windows) {
  std::vector<std::optional<platform::Pid>> out(windows.size());
  if (!c || windows.empty()) return out;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  if (!ext || !ext->present) return out;
  std::vector<xcb_res_query_client_ids_cookie_t> cookies;
  for (XWindow w : windows) {
    xcb_res_client_id_spec_t spec{static_cast<uint32_t>(w), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    cookies.push_back(xcb_res_query_client_ids(c, 1, &spec));
  }
  for (size_t i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(c, cookies[i], &error);
    std::free(error);
    if (!reply) continue;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0 && !out[i];
         xcb_res_client_id_value_next(&it)) {
      if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
      if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
      out[i] = living(static_cast<long>(*xcb_res_client_id_value_value(it.data)));
    }
    std::free(reply);
  }
  return out;
}

}  // namespace tamsel::linuxdesk
