// What a process's X windows say of its application: WM_CLASS and the registered application id.
#include "platform/linux/workspace/x11_app_identity.h"

#include <algorithm>

#include "platform/linux/x11/ewmh.h"

namespace tamsel::linuxdesk {

X11AppIdentity appIdentity(X11Connection& x, platform::Pid pid) {
  X11AppIdentity id;
  auto lock = x.lock();
  XDisplay* d = x.display();
  if (!d || pid <= 0) return id;
  EwmhAtomCache cache;
  const EwmhAtoms* atoms = cache.get(x);
  if (!atoms) return id;
  XAtom appIdAtom = x.atom("_GTK_APPLICATION_ID");
  auto add = [&](const std::string& name) {
    if (!name.empty() && std::find(id.classNames.begin(), id.classNames.end(), name) == id.classNames.end())
      id.classNames.push_back(name);
  };
  for (XWindow w : clientsFrontToBack(d, *atoms)) {
    if (windowPid(d, *atoms, w) != pid) continue;
    if (auto cls = wmClass(d, w)) {
      add(cls->first);
      add(cls->second);
    }
    if (!id.applicationId && appIdAtom) id.applicationId = textProperty(d, w, appIdAtom, atoms->utf8String);
  }
  return id;
}

}  // namespace tamsel::linuxdesk
