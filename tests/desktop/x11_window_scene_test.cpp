// The pipelined window list against a scene built by hand on a private
// server, with the test acting as the window manager: stacking order,
// frames found at any depth, kinds, titles, popups, and windows that are
// already gone. The Xlib reader, fact by fact, must say the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/x11/window_list.h"
#include "platform/linux/x11/ewmh.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/private_server.h"

// After the others: Xlib's macros would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tamsel::desktoptest {
namespace {

using linuxdesk::WindowKind;
using linuxdesk::X11Window;
using linuxdesk::XWindow;

// Builds windows and their properties on an Xvfb server of its own and checks the list read back,
// both against expected values and against a second reader. SetUp() opens the connection d_ and
// interns the atoms; the helpers create windows and write properties through d_, with stack()
// playing the window manager's part. listed() then flushes the scene, reads it through
// X11WindowQuery and through listWindows(), and requires both results to agree. A scene must
// therefore be complete, its stacking list included, before listed() is called.
class X11WindowSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!commandOutput("command -v Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    server_ = std::make_unique<PrivateServer>();
    ASSERT_FALSE(server_->display().empty());
    d_ = linuxdesk::openDisplay(server_->display());
    ASSERT_NE(d_, nullptr);
    atoms_ = linuxdesk::EwmhAtoms::intern(d_);
    root_ = DefaultRootWindow(d_);
  }
  // GoogleTest runs TearDown() even after a skip or a fatal failure in SetUp(), so d_ can still be
  // null here. The connection is closed while the server lives, since server_ goes later, with the
  // fixture.
  void TearDown() override { linuxdesk::closeDisplay(d_); }

  // With a border width of 0, a child of the root has exactly x, y, w, h as its outer rectangle,
  // which the expected bounds rely on. The window starts unmapped; tests map those that should be
  // visible.
  XWindow window(XWindow parent, int x, int y, int w, int h, bool overrideRedirect = false) {
    XSetWindowAttributes a{};
    a.override_redirect = overrideRedirect;
    return XCreateWindow(d_, parent, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect, &a);
  }
  // For format 32 Xlib reads an array of C long, even where long has 64 bits, so the values must
  // not be held as int. The count is in items, not bytes. An empty vector still creates the
  // property, with no items in it.
  void cardinals(XWindow w, Atom property, Atom type, std::vector<long> values) {
    XChangeProperty(d_, w, property, type, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
  }
  // The length comes from the string's size, so embedded NULs are written too; WM_CLASS needs them
  // as separators.
  void text(XWindow w, Atom property, Atom type, const std::string& value) {
    XChangeProperty(d_, w, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  }
  void type(XWindow w, std::vector<long> kinds) {
    cardinals(w, atoms_.windowType, XA_ATOM, std::move(kinds));
  }
  // The atoms are indexed by the enumerator's value, so the order of atoms_.kinds has to follow
  // that of WindowKind.
  long kindAtom(WindowKind k) { return static_cast<long>(atoms_.kinds[static_cast<size_t>(k)]); }
  // The stacking list, bottom to top, as a window manager keeps it.
  void stack(const std::vector<XWindow>& bottomToTop) {
    cardinals(root_, atoms_.clientListStacking, XA_WINDOW, {bottomToTop.begin(), bottomToTop.end()});
  }

  std::vector<X11Window> listed(bool withPopups) {
    // The requests that build the scene may still sit in d_'s buffer, while the query is opened
    // separately on the display's name. XSync sends them and waits until the server has handled
    // them.
    XSync(d_, False);
    auto list = query().list(withPopups);
    EXPECT_TRUE(list) << "no list";
    auto viaXlib = linuxdesk::listWindows(d_, atoms_, withPopups);
    EXPECT_EQ(describe(list.value_or(std::vector<X11Window>{})), describe(viaXlib));
    return list.value_or(std::vector<X11Window>{});
  }
  // Created on first use and then kept, so repeated listings in a test go through the same object
  // and must still notice changed properties.
  linuxdesk::X11WindowQuery& query() {
    if (!query_) query_ = std::make_unique<linuxdesk::X11WindowQuery>(server_->display());
    return *query_;
  }
  static std::vector<XWindow> ids(const std::vector<X11Window>& list) {
    std::vector<XWindow> out;
    for (const auto& w : list) out.push_back(w.id);
    return out;
  }
  // Every fact, so that two lists compare with a readable difference.
  static std::vector<std::string> describe(const std::vector<X11Window>& list) {
    std::vector<std::string> out;
    for (const auto& w : list) {
      char line[512];
      // Absent values print as -1 or "-". snprintf cuts a line at 511 characters, so facts behind
      // a very long title would drop out of the comparison.
      std::snprintf(line, sizeof line,
                    "%lu frame=%lu pid=%d title=%s class=%s kind=%d or=%d viewable=%d "
                    "bounds=%g,%g %gx%g alpha=%.6f",
                    w.id, w.frame, w.pid.value_or(-1), w.title.value_or("-").c_str(),
                    w.wmClassName.value_or("-").c_str(), int(w.kind), w.overrideRedirect, w.viewable,
                    w.bounds.origin.x, w.bounds.origin.y, w.bounds.size.width, w.bounds.size.height, w.alpha);
      out.push_back(line);
    }
    return out;
  }
  // The pointer leads into the given list and is valid as long as that list is. Tests dereference
  // it unchecked, so they assert the ids first.
  static const X11Window* find(const std::vector<X11Window>& list, XWindow id) {
    for (const auto& w : list)
      if (w.id == id) return &w;
    return nullptr;
  }

  std::unique_ptr<PrivateServer> server_;
  Display* d_ = nullptr;
  linuxdesk::EwmhAtoms atoms_;
  Window root_ = None;
  // Declared after server_, so it is destroyed before the server it reads from.
  std::unique_ptr<linuxdesk::X11WindowQuery> query_;
};

TEST_F(X11WindowSceneTest, DescribesEachClientWhateverItsFrame) {
  // Not reparented, decorations declared by extents.
  XWindow plain = window(root_, 10, 20, 100, 50);
  text(plain, atoms_.wmName, atoms_.utf8String, "Ärger");
  text(plain, XA_WM_NAME, XA_STRING, "not this one");
  // The explicit length of 9 keeps the NULs, where a plain literal would end at "inst". The second
  // string, the class, is the one expected below.
  text(plain, XA_WM_CLASS, XA_STRING, std::string("inst\0Cls\0", 9));
  cardinals(plain, atoms_.wmPid, XA_CARDINAL, {4242});
  cardinals(plain, atoms_.frameExtents, XA_CARDINAL, {1, 2, 3, 4});
  // Reparented one level down, no extents: the frame is the outer rect,
  // and its opacity stands in for the client's.
  XWindow frame = window(root_, 200, 100, 160, 90);
  XWindow dialog = window(frame, 5, 25, 150, 60);
  text(dialog, XA_WM_NAME, XA_STRING, "legacy");
  // Here the class part is empty: 13 characters and two NULs make 15, and the instance name is
  // expected in its place.
  text(dialog, XA_WM_CLASS, XA_STRING, std::string("only-instance\0\0", 15));
  // A pid of 0 does not count as a process id, and the transient-for hint alone, without a window
  // type, makes this window a dialog.
  cardinals(dialog, atoms_.wmPid, XA_CARDINAL, {0});
  cardinals(dialog, XA_WM_TRANSIENT_FOR, XA_WINDOW, {long(plain)});
  cardinals(frame, atoms_.opacity, XA_CARDINAL, {0x7fffffff});
  // Two levels down, in an unmapped frame; its own opacity wins.
  XWindow outer = window(root_, 300, 300, 200, 150);
  XWindow inner = window(outer, 4, 4, 190, 140);
  XWindow deep = window(inner, 2, 2, 180, 130);
  // The first atom is no window type and must be passed over; Utility then wins over Dialog
  // because it stands earlier.
  type(deep, {long(atoms_.wmName), kindAtom(WindowKind::Utility), kindAtom(WindowKind::Dialog)});
  // 0x80000000 does not fit a positive 32-bit pid, so the creator's pid is expected instead.
  cardinals(deep, atoms_.wmPid, XA_CARDINAL, {long(0x80000000UL)});
  cardinals(deep, atoms_.opacity, XA_CARDINAL, {0});
  cardinals(outer, atoms_.opacity, XA_CARDINAL, {long(0xffffffffUL)});
  // Listed, but gone before anyone reads it.
  XWindow gone = window(root_, 0, 0, 10, 10);
  XDestroyWindow(d_, gone);
  // outer is left out on purpose: deep and inner are mapped, but under an unmapped ancestor they
  // are not viewable.
  for (XWindow w : {plain, frame, dialog, inner, deep}) XMapWindow(d_, w);
  stack({plain, dialog, gone, deep});

  auto list = listed(false);
  // The list runs from top to bottom, the reverse of stack(), and the destroyed window is missing
  // from it.
  ASSERT_EQ(ids(list), (std::vector<XWindow>{deep, dialog, plain}));

  const X11Window& p = *find(list, plain);
  EXPECT_EQ(p.frame, plain);
  // Extents are left 1, right 2, top 3, bottom 4: the origin is (10 - 1, 20 - 3) and the size 100
  // + 1 + 2 by 50 + 3 + 4.
  EXPECT_EQ(p.bounds, (platform::Rect{{9, 17}, {103, 57}}));
  EXPECT_EQ(p.title, "Ärger");
  EXPECT_EQ(p.wmClassName, "Cls");
  EXPECT_EQ(p.pid, 4242);
  EXPECT_EQ(p.kind, WindowKind::Normal);
  EXPECT_TRUE(p.viewable);
  EXPECT_EQ(p.alpha, 1.0);

  const X11Window& dlg = *find(list, dialog);
  EXPECT_EQ(dlg.frame, frame);
  EXPECT_EQ(dlg.bounds, (platform::Rect{{200, 100}, {160, 90}}));
  EXPECT_EQ(dlg.title, "legacy");
  EXPECT_EQ(dlg.wmClassName, "only-instance");
  // No usable _NET_WM_PID: the X-Resource extension names the creator, this test.
  EXPECT_EQ(dlg.pid, getpid());
  EXPECT_EQ(dlg.kind, WindowKind::Dialog);
  // 0x7fffffff of 0xffffffff is slightly less than one half, hence the tolerance.
  EXPECT_NEAR(dlg.alpha, 0.5, 1e-6);

  const X11Window& dp = *find(list, deep);
  EXPECT_EQ(dp.frame, outer);
  EXPECT_EQ(dp.bounds, (platform::Rect{{300, 300}, {200, 150}}));
  EXPECT_EQ(dp.title, std::nullopt);
  EXPECT_EQ(dp.pid, getpid());
  EXPECT_EQ(dp.kind, WindowKind::Utility);
  EXPECT_FALSE(dp.viewable);
  EXPECT_EQ(dp.alpha, 0.0);
}

TEST_F(X11WindowSceneTest, PopupsComeFirstTopmostFirst) {
  XWindow client = window(root_, 0, 0, 300, 200);
  XWindow menu = window(root_, 20, 20, 80, 120, true);
  type(menu, {kindAtom(WindowKind::PopupMenu)});
  XWindow untyped = window(root_, 30, 30, 50, 50, true);
  XWindow hidden = window(root_, 40, 40, 50, 50, true);
  type(hidden, {kindAtom(WindowKind::Tooltip)});
  XWindow managedLooking = window(root_, 50, 50, 50, 50);
  type(managedLooking, {kindAtom(WindowKind::Dock)});
  XWindow tooltip = window(root_, 60, 60, 40, 20, true);
  type(tooltip, {kindAtom(WindowKind::Tooltip)});
  // hidden stays unmapped. Together with untyped, which has no window type, and managedLooking,
  // which is not override-redirect, it shows three ways not to count as a popup.
  for (XWindow w : {client, menu, untyped, managedLooking, tooltip}) XMapWindow(d_, w);
  stack({client});

  auto list = listed(true);
  // The tooltip was created after the menu, and X puts a new window above its siblings, so it
  // comes first.
  ASSERT_EQ(ids(list), (std::vector<XWindow>{tooltip, menu, client}));
  EXPECT_EQ(list[0].kind, WindowKind::Tooltip);
  EXPECT_TRUE(list[0].overrideRedirect);
  EXPECT_EQ(list[1].bounds, (platform::Rect{{20, 20}, {80, 120}}));
  EXPECT_EQ(ids(listed(false)), (std::vector<XWindow>{client}));
}

TEST_F(X11WindowSceneTest, FallsBackToTheClientListAndKeepsLongListsInOrder) {
  EXPECT_TRUE(listed(true).empty()) << "no window manager's list";
  std::vector<XWindow> clients;
  // The differing positions and widths make mixed-up replies visible when the two readers are
  // compared. None of these windows is mapped, yet they must be listed.
  for (int i = 0; i < 60; ++i) clients.push_back(window(root_, i, i, 50 + i, 40));
  cardinals(root_, atoms_.clientList, XA_WINDOW, {clients.begin(), clients.end()});
  EXPECT_EQ(ids(listed(true)), std::vector<XWindow>(clients.rbegin(), clients.rend()));

  // The stacking list wins over the mapping order, even when empty.
  stack({clients[3], clients[1]});
  EXPECT_EQ(ids(listed(true)), (std::vector<XWindow>{clients[1], clients[3]}));
  // The property now exists with no items, which differs from its absence at the start of the
  // test: there must be no fallback to the client list.
  stack({});
  EXPECT_TRUE(listed(true).empty());
}

}  // namespace
}  // namespace tamsel::desktoptest
