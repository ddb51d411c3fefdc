// Real applications of every toolkit, through the helper's commands: each
// must survive observe, find, settle, elementTarget and capture, and what
// the helper reports must agree with an independent reader (pyatspi) and
// with the window list. Each application is started once for all checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/json.h"
#include "main/observe/snapshot.h"
#include "platform/linux/atspi/element.h"
#include "platform/platform.h"
#include "tests/desktop/support/app_group.h"
#include "tests/desktop/support/browser_options.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

// After the seam headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>


namespace tamsel::desktoptest {
namespace {

struct ToolkitCase {
  const char* name;
  std::vector<std::string> argv;  ///< "{page}" and "{profile}" are filled in
  std::vector<std::pair<std::string, std::string>> env;
  /// Keys (X keysym names, "+" joined) that open a menu; empty: the app has none.
  std::string menuKeys;
  /// Records a ready tree gives at least.
  size_t minRecords = 10;
  /// Each record's parents are checked against the reader's.
  bool parents = false;
  /// No record stands for what the toolkit does not show (a tab page behind
  /// another, a toolbar's collapsed buttons, a hidden menu bar).
  bool hiddenLeftOut = false;
  /// Its menu bar shows only once a menu is opened from the keyboard (Firefox).
  bool menuBarHidden = false;
};

void PrintTo(const ToolkitCase& c, std::ostream* os) { *os << c.name; }

std::string pagePath() { return TAMSEL_SOURCE_DIR "/tests/desktop/pages/form.html"; }
// A browser opens it in a second tab: one of the two pages is behind.
std::string otherPagePath() { return TAMSEL_SOURCE_DIR "/tests/desktop/pages/other.html"; }

std::vector<ToolkitCase> cases() {
  const char* qtExamples = "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets";
  const std::vector<std::pair<std::string, std::string>> qt{
      {"QT_ACCESSIBILITY", "1"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}, {"QT_QPA_PLATFORM", "xcb"}};
  std::vector<std::string> chromium{"chromium"};
  for (auto& option : chromiumOptions({"file://{page}", "file://{other}"})) chromium.push_back(option);
  return {
      {"Gtk3WidgetFactory", {"gtk3-widget-factory"}, {}, "", 30, true},
      {"Gtk4WidgetFactory", {"gtk4-widget-factory"}, {}, "", 30, true},
      {"GnomeCalculator", {"gnome-calculator"}, {}, "", 20},
      {"Mousepad", {"mousepad"}, {}, "F10", 5, true},
      {"QtGallery", {std::string(qtExamples) + "/gallery/gallery"}, qt, "", 30, true, true},
      {"QtApplication",
       {std::string(qtExamples) + "/mainwindows/application/application"},
       qt,
       "Alt_L+f",
       5,
       true},
      // Its preview window names a parent that lists it nowhere.
      {"Qt5ct", {"qt5ct"}, qt, "", 20, true},
      {"Chromium", chromium, {}, "", 20, false, true},
      {"Firefox",
       {"firefox-esr", "--no-remote", "--new-instance", "--profile", "{profile}", "file://{page}",
        "file://{other}"},
       {},
       "Alt_L+f",
       20,
       false,
       true,
       true},
      {"LibreOfficeWriter",
       {"lowriter", "--norestore", "--nologo"},
       {{"SAL_USE_VCLPLUGIN", "gtk3"}},
       "Alt_L+f",
       30},
  };
}

// "{profile}" is left for the application's group to fill.
std::string filled(std::string arg) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{page}", pagePath()}, {"{other}", otherPagePath()}}) {
    if (auto at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), value);
  }
  return arg;
}

bool alive(platform::Pid pid) {
  if (kill(pid, 0) != 0) return false;
  // A zombie has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

std::optional<Json> tryDispatch(const Json& request, std::string* failure = nullptr) {
  try {
    return dispatch(request);
  } catch (const Failure& f) {
    if (failure) *failure = f.code + ": " + f.message;
    return std::nullopt;
  }
}

// pyatspi's view of the window nearest to `frame`.
std::vector<Json> independentWindow(platform::Pid pid, const Json& frame) {
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_window.py " << pid << ' '
      << frame["x"] << ' ' << frame["y"] << ' ' << frame["w"] << ' ' << frame["h"] << " 2>/dev/null";
  std::vector<Json> out;
  auto text = commandOutput(cmd.str());
  if (!text) return out;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    auto j = Json::parse(line, nullptr, false);
    if (j.is_object()) out.push_back(std::move(j));
  }
  return out;
}

bool has(const Json& rec, const char* state) {
  auto states = rec.value("states", std::vector<std::string>{});
  return std::find(states.begin(), states.end(), state) != states.end();
}

// The roles a record may carry for a role name pyatspi prints; empty when
// the test does not judge it.
std::vector<std::string> acceptedRoles(const std::string& r) {
  static const std::map<std::string, std::vector<std::string>> kRoles{
      {"push button", {"AXButton"}},
      {"toggle button", {"AXCheckBox", "AXDisclosureTriangle", "AXButton"}},
      {"check box", {"AXCheckBox"}},
      {"radio button", {"AXRadioButton"}},
      {"combo box", {"AXPopUpButton", "AXComboBox"}},
      {"entry", {"AXTextField", "AXTextArea"}},
      {"text", {"AXTextField", "AXTextArea"}},
      {"password text", {"AXTextField"}},
      {"slider", {"AXSlider"}},
      {"spin button", {"AXIncrementor"}},
      {"link", {"AXLink"}},
      {"page tab", {"AXRadioButton"}},
      {"label", {"AXStaticText"}},
      {"heading", {"AXHeading"}},
      {"menu item", {"AXMenuItem", "AXMenuBarItem"}},
      {"check menu item", {"AXMenuItem"}},
      {"radio menu item", {"AXMenuItem"}},
      {"menu", {"AXMenuBarItem", "AXMenu"}},
      {"image", {"AXImage"}},
      {"icon", {"AXImage"}},
      {"progress bar", {"AXProgressIndicator"}},
      {"scroll bar", {"AXScrollBar"}},
      {"list", {"AXList"}},
      {"list box", {"AXList"}},
      {"table", {"AXTable"}},
      {"tree table", {"AXOutline"}},
      {"page tab list", {"AXTabGroup"}},
      {"tool bar", {"AXToolbar"}},
  };
  auto it = kRoles.find(r);
  return it == kRoles.end() ? std::vector<std::string>{} : it->second;
}

// Controls a person would operate: every one that shows must have a record.
bool isControl(const std::string& r) {
  static const std::set<std::string> kControls{
      "push button",   "toggle button", "check box",   "radio button", "combo box", "entry",
      "password text", "slider",        "spin button", "link",         "page tab",  "switch"};
  return kControls.count(r) > 0;
}

struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
};
Frame frameOf(const Json& j) {
  return {j.value("x", 0.0), j.value("y", 0.0), j.value("w", 0.0), j.value("h", 0.0)};
}
std::optional<Frame> extentsOf(const Json& rec, double dx, double dy) {
  if (!rec.contains("extents")) return std::nullopt;
  auto e = rec["extents"].get<std::vector<double>>();
  return Frame{e[0] + dx, e[1] + dy, e[2], e[3]};
}
bool within(const Frame& a, const Frame& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.w - b.w) <= tolerance && std::fabs(a.h - b.h) <= tolerance;
}

struct Agreement {
  size_t records = 0, agreeing = 0, controls = 0, covered = 0;
  /// Records that stand only for objects the reader finds not shown, or below one.
  std::vector<std::string> hidden;
  std::vector<std::string> disagreements, missed;
};

// Each record against the reader's objects: one outside a browser's
// background tab with the same frame within a pixel (after the toolkit's
// window offset), the same label and an accepted role.
Agreement compare(const Json& reply, const std::vector<Json>& theirs) {
  Agreement a;
  if (theirs.empty()) return a;
  // GTK 4 marks no object but its windows showing: there, visible means shown.
  const bool marksShowing =
      std::any_of(theirs.begin() + 1, theirs.end(), [](const Json& t) { return has(t, "showing"); });
  const char* shown = marksShowing ? "showing" : "visible";
  std::map<std::string, const Json*> byPath;
  for (const auto& t : theirs) byPath.emplace(t.value("path", ""), &t);
  // The object and every object that listed it, up to the window, show.
  auto shownAll = [&](std::string path) {
    for (int hop = 0; hop < 64; ++hop) {
      auto it = byPath.find(path);
      if (it == byPath.end()) return true;
      if (!has(*it->second, shown)) return false;
      if (it->second == &theirs.front()) return true;
      path = it->second->value("listedUnder", "");
    }
    return true;
  };
  const Frame window = frameOf(reply["window"]["frame"]);
  auto theirWindow = extentsOf(theirs.front(), 0, 0);
  const double dx = theirWindow ? window.x - theirWindow->x : 0,
               dy = theirWindow ? window.y - theirWindow->y : 0;
  const auto& records = reply["elements"];
  for (const auto& r : records) {
    if (!r.contains("frame")) continue;
    ++a.records;
    const Frame f = frameOf(r["frame"]);
    const std::string label = r.value("label", "");
    bool ok = std::any_of(theirs.begin(), theirs.end(), [&](const Json& t) {
      // A record of a browser's background tab disagrees.
      auto e = extentsOf(t, dx, dy);
      if (!e || !within(*e, f, 1) || t.value("inHiddenPage", false)) return false;
      if (!label.empty() && label != t.value("name", "") && label != t.value("description", "")) return false;
      auto roles = acceptedRoles(t.value("role", ""));
      return roles.empty() || std::find(roles.begin(), roles.end(), r.value("role", "")) != roles.end();
    });
    if (ok) {
      ++a.agreeing;
    } else {
      a.disagreements.push_back(r.dump());
    }
    bool standsForShown = std::any_of(theirs.begin(), theirs.end(), [&](const Json& t) {
      auto e = extentsOf(t, dx, dy);
      if (!e || !within(*e, f, 1) || !shownAll(t.value("path", ""))) return false;
      return label.empty() || label == t.value("name", "") || label == t.value("description", "");
    });
    if (ok && !standsForShown) a.hidden.push_back(r.dump());
  }
  for (const auto& t : theirs) {
    if (!isControl(t.value("role", "")) || t.value("name", "").empty() || !has(t, shown)) continue;
    auto e = extentsOf(t, dx, dy);
    if (!e || e->w <= 0 || e->h <= 0) continue;
    // Inside the window: what the window shows.
    if (e->x < window.x || e->y < window.y || e->x + e->w > window.x + window.w ||
        e->y + e->h > window.y + window.h) {
      continue;
    }
    ++a.controls;
    bool found = std::any_of(records.begin(), records.end(), [&](const Json& r) {
      return r.contains("frame") && within(frameOf(r["frame"]), *e, 1);
    });
    if (found) {
      ++a.covered;
    } else {
      a.missed.push_back(t.dump());
    }
  }
  return a;
}

struct ParentAgreement {
  size_t checked = 0;
  size_t notTheLister = 0;  ///< of them, objects that name a parent other than the one listing them
  std::vector<std::string> disagreements;
};

std::string objectPath(const platform::Element& e) {
  auto* a = e.as<linuxdesk::AtspiElement>();
  return a ? a->object().path : "";
}

// Each record's parent, and that parent's, up to where the reader's walk of
// the window ends, against the parent each object names to the reader. A
// menu in a menu bar answers its own bar title as parent: that hop is passed
// over.
ParentAgreement compareParents(platform::Pid pid, const Json& reply, const std::vector<Json>& theirs) {
  std::map<std::string, const Json*> byPath;
  for (const auto& t : theirs) {
    if (t.contains("parent")) byPath[t.value("path", "")] = &t;
  }
  ParentAgreement a;
  std::set<std::string> compared;
  const auto observation = reply["observationId"].get<int64_t>();
  for (const auto& r : reply["elements"]) {
    platform::Element e = observe::element(pid, r["id"].get<int64_t>(), observation);
    for (int hop = 0; hop < 64; ++hop) {
      const std::string path = objectPath(e);
      auto their = byPath.find(path);
      if (their == byPath.end()) break;
      platform::Value v;
      // Xlib's macros hide the status's name for success: any other leaves no element.
      const int status = platform::code(platform::ax().copyAttribute(e, "AXParent", &v));
      const platform::Element* parent = v.asElement();
      if (!parent) {
        if (compared.insert(path).second)
          a.disagreements.push_back(path + ": no parent (" + std::to_string(status) + ")");
        break;
      }
      const std::string parentPath = objectPath(*parent);
      e = *parent;
      if (parentPath == path) continue;
      if (!compared.insert(path).second) break;
      ++a.checked;
      const Json& t = *their->second;
      if (t.value("parent", "") != t.value("listedUnder", "")) ++a.notTheLister;
      if (parentPath != t.value("parent", "")) {
        a.disagreements.push_back(path + " (" + t.value("role", "") + "): ours " + parentPath + ", theirs " +
                                  t.value("parent", ""));
      }
    }
  }
  return a;
}

struct MenuBarItems {
  std::vector<std::string> items;     ///< labels of the records whose parent is a menu bar
  std::vector<std::string> repeated;  ///< records whose element an earlier record already has
  std::vector<std::string> misnamed;  ///< menu-bar items recorded under another role
};

// Each record's element against the earlier ones' (the platform's identity
// test), and the records of the objects pyatspi finds directly in a menu bar.
MenuBarItems menuBarItems(platform::Pid pid, const Json& reply, const std::vector<Json>& theirs) {
  std::map<std::string, const Json*> byPath;
  for (const auto& t : theirs) byPath[t.value("path", "")] = &t;
  auto inBar = [&](const std::string& path) {
    auto it = byPath.find(path);
    if (it == byPath.end()) return false;
    auto parent = byPath.find(it->second->value("parent", ""));
    return parent != byPath.end() && parent->second->value("role", "") == "menu bar";
  };
  MenuBarItems m;
  std::vector<platform::Element> seen;
  const auto observation = reply["observationId"].get<int64_t>();
  for (const auto& r : reply["elements"]) {
    platform::Element e = observe::element(pid, r["id"].get<int64_t>(), observation);
    if (std::any_of(seen.begin(), seen.end(), [&](const platform::Element& s) { return s == e; })) {
      m.repeated.push_back(r.dump());
    }
    seen.push_back(e);
    const std::string path = objectPath(e);
    const std::string role = r.value("role", "");
    // A GTK menu in a bar has two faces, the bar's title and the menu: the title is the item.
    if (!inBar(path) || role == "AXMenu") continue;
    m.items.push_back(r.value("label", std::string("?")));
    if (role != "AXMenuBarItem") m.misnamed.push_back(r.dump());
  }
  return m;
}

// Presses keys ("Alt_L+f") with XTest; the headless session's focus is the app's.
void pressKeys(const std::string& keys) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  std::vector<KeyCode> codes;
  std::stringstream in(keys);
  std::string name;
  while (std::getline(in, name, '+')) {
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym != NoSymbol) codes.push_back(XKeysymToKeycode(d, sym));
  }
  // Qt 5, while anyone listens to its accessibility events, takes Alt and
  // a key pressed in the same instant as no shortcut (the menu closes at
  // once): the key follows its modifiers by a person's pace.
  constexpr unsigned long kPaceMs = 30;
  for (size_t i = 0; i < codes.size(); ++i) XTestFakeKeyEvent(d, codes[i], True, i ? kPaceMs : 0);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, 0);
  XSync(d, False);
  XCloseDisplay(d);
}

class ToolkitAppTest : public LinuxPlatformFixture<::testing::TestWithParam<ToolkitCase>> {};

TEST_P(ToolkitAppTest, SurvivesEveryReadingCommandAndAgreesWithTheIndependentReader) {
  const ToolkitCase& c = GetParam();
  if (!commandOutput("command -v '" + filled(c.argv[0]) + "' >/dev/null")) GTEST_SKIP() << c.argv[0];
  std::vector<std::string> argv;
  for (const auto& a : c.argv) argv.push_back(filled(a));
  auto app = AppGroup::start(argv, c.env);
  ASSERT_TRUE(app) << c.argv[0];

  // Heavy applications take long to start: wait for the tree, not a time.
  platform::Pid pid = 0;
  Json reply;
  const bool ready = eventually(
      [&] {
        auto owner = app->windowOwner();
        if (!owner) return false;
        pid = *owner;
        auto r = tryDispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
        if (!r || (*r)["elements"].size() < c.minRecords) return false;
        reply = *r;
        return true;
      },
      180);
  ASSERT_TRUE(ready) << c.name << " showed no tree";
  // Let a tree still being built settle, then take the observation the checks use.
  pauseSeconds(2);
  const double start = monotonicSeconds();
  auto observed = tryDispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
  const double observeSeconds = monotonicSeconds() - start;
  ASSERT_TRUE(observed);
  reply = *observed;
  EXPECT_TRUE(alive(pid)) << "observe ended " << c.name;

  // The window named like the window list names it.
  const Json& window = reply["window"];
  ASSERT_TRUE(window.contains("windowId")) << window.dump();
  const int64_t windowId = window["windowId"].get<int64_t>();
  Json windows = dispatch({{"cmd", "windows"}, {"pid", pid}})["windows"];
  auto listed = std::find_if(windows.begin(), windows.end(),
                             [&](const Json& w) { return w.value("windowId", int64_t{0}) == windowId; });
  ASSERT_NE(listed, windows.end()) << windows.dump();
  EXPECT_EQ(window.value("title", ""), listed->value("title", ""));

  // The other reading commands, each leaving the application alive.
  std::string failure;
  // A button's label is text the window shows.
  std::string someLabel;
  for (const auto& r : reply["elements"]) {
    if (!r.value("label", "").empty() && (someLabel.empty() || r.value("role", "") == "AXButton")) {
      someLabel = r["label"].get<std::string>();
      if (r.value("role", "") == "AXButton") break;
    }
  }
  auto found = tryDispatch({{"cmd", "find"}, {"pid", pid}, {"text", someLabel}}, &failure);
  EXPECT_TRUE(found && (*found)["count"].get<int>() > 0) << failure << " " << someLabel;
  EXPECT_TRUE(alive(pid)) << "find ended " << c.name;
  if (c.hiddenLeftOut) {
    // What the toolkit does not show is not found either.
    auto names = commandOutput("/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_hidden_names.py " +
                               std::to_string(pid) + " 2>/dev/null");
    ASSERT_TRUE(names) << "pyatspi does not find " << c.name;
    Json hiddenNames = Json::parse(*names, nullptr, false);
    size_t checked = 0;
    std::string listed;
    for (const auto& name : hiddenNames) {
      if (checked == 8) break;
      ++checked;
      listed += (listed.empty() ? "" : ", ") + name.get<std::string>();
      auto hiddenFound = tryDispatch({{"cmd", "find"}, {"pid", pid}, {"text", name}}, &failure);
      ASSERT_TRUE(hiddenFound) << failure;
      EXPECT_EQ((*hiddenFound)["count"], 0) << "found " << name << ", which " << c.name << " does not show";
    }
    std::printf("[ledger] %s: find of %zu texts only hidden objects hold (%s): 0 each\n", c.name, checked,
                listed.c_str());
  }
  EXPECT_TRUE(tryDispatch({{"cmd", "settle"}, {"pid", pid}, {"windowId", windowId}}, &failure)) << failure;
  EXPECT_TRUE(alive(pid)) << "settle ended " << c.name;
  auto target = tryDispatch({{"cmd", "elementTarget"},
                             {"pid", pid},
                             {"element", reply["elements"][0]["id"]},
                             {"observationId", reply["observationId"]}},
                            &failure);
  EXPECT_TRUE(target) << failure;
  EXPECT_TRUE(alive(pid)) << "elementTarget ended " << c.name;
  const std::string png = "/tmp/tamsel-toolkit-" + std::to_string(getpid()) + ".png";
  EXPECT_TRUE(tryDispatch({{"cmd", "capture"}, {"windowId", windowId}, {"path", png}}, &failure)) << failure;
  struct stat st {};
  EXPECT_EQ(stat(png.c_str(), &st), 0);
  unlink(png.c_str());

  // Nothing was asked of an object that cannot answer it: GTK logs each
  // such call as critical (and an application run with fatal criticals dies).
  const auto refused = app->refusedCalls();
  EXPECT_TRUE(refused.empty()) << refused.size() << " refused calls, the first: " << refused.front();

  // Of a browser's two tabs, only the front one's content.
  auto labelled = [&](const char* label) {
    const auto& e = reply["elements"];
    return std::any_of(e.begin(), e.end(), [&](const Json& r) { return r.value("label", "") == label; });
  };
  EXPECT_FALSE(labelled("Send") && labelled("Other page action")) << "a background tab's content was read";

  // Against pyatspi, on the same window.
  auto theirs = independentWindow(pid, window["frame"]);
  EXPECT_TRUE(alive(pid)) << "the independent reader ended " << c.name;
  ASSERT_FALSE(theirs.empty()) << "pyatspi saw nothing";
  Agreement a = compare(reply, theirs);
  const double agreement = a.records ? 100.0 * a.agreeing / a.records : 0;
  const double coverage = a.controls ? 100.0 * a.covered / a.controls : 100;
  std::printf(
      "[ledger] %s: %zu records, %.1f %% agree with pyatspi (%zu/%zu), %.1f %% of %zu showing named "
      "controls covered, observe %.0f ms\n",
      c.name, reply["elements"].size(), agreement, a.agreeing, a.records, coverage, a.controls,
      observeSeconds * 1000);
  std::printf("[ledger] %s: %zu records stand for objects pyatspi finds not shown\n", c.name, a.hidden.size());
  if (c.hiddenLeftOut) {
    EXPECT_TRUE(a.hidden.empty()) << a.hidden.size() << " records of hidden objects, the first: " << a.hidden.front();
  }
  EXPECT_GE(agreement, 95.0) << [&] {
    std::string s;
    for (size_t i = 0; i < a.disagreements.size() && i < 15; ++i) s += a.disagreements[i] + "\n";
    return s;
  }();
  EXPECT_GE(coverage, 90.0) << [&] {
    std::string s;
    for (size_t i = 0; i < a.missed.size() && i < 15; ++i) s += a.missed[i] + "\n";
    return s;
  }();

  // One record per element, and a menu bar's items as menu-bar items: the
  // bar is listed on its own and also sits inside the window.
  {
    auto fresh = tryDispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}}, &failure);
    ASSERT_TRUE(fresh) << failure;
    MenuBarItems m = menuBarItems(pid, *fresh, theirs);
    std::printf("[ledger] %s: %zu menu-bar items recorded, %zu records share an element with another\n", c.name,
                m.items.size(), m.repeated.size());
    EXPECT_TRUE(m.repeated.empty()) << m.repeated.front();
    EXPECT_TRUE(m.misnamed.empty()) << m.misnamed.front();
    if (c.menuBarHidden) {
      EXPECT_TRUE(m.items.empty()) << "the hidden menu bar's items were recorded: " << ::testing::PrintToString(m.items);
    } else if (!c.menuKeys.empty()) {
      EXPECT_FALSE(m.items.empty()) << "no menu-bar item recorded";
      // A second bar holding the same titles (LibreOffice's own, without height) shows none.
      std::set<std::string> unique(m.items.begin(), m.items.end());
      EXPECT_EQ(unique.size(), m.items.size()) << ::testing::PrintToString(m.items);
    }
  }

  if (c.parents) {
    // The reading commands above may have observed since: ids of a fresh look.
    auto fresh = tryDispatch({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}}, &failure);
    ASSERT_TRUE(fresh) << failure;
    ParentAgreement p = compareParents(pid, *fresh, theirs);
    std::printf(
        "[ledger] %s: parents of %zu objects compared with pyatspi, %zu differ (%zu name a parent that "
        "does not list them)\n",
        c.name, p.checked, p.disagreements.size(), p.notTheLister);
    EXPECT_GT(p.checked, 0u);
    EXPECT_TRUE(p.disagreements.empty()) << [&] {
      std::string s;
      for (size_t i = 0; i < p.disagreements.size() && i < 15; ++i) s += p.disagreements[i] + "\n";
      return s;
    }();
    EXPECT_TRUE(alive(pid)) << "reading parents ended " << c.name;
  }

  // A menu opened from the keyboard is the "menu" surface.
  if (!c.menuKeys.empty()) {
    platform::workspace().activate(pid);
    eventually([&] { return platform::workspace().frontmostApplication() == pid; }, 10);
    pauseSeconds(0.5);
    pressKeys(c.menuKeys);
    bool menu = eventually(
        [&] {
          auto r = tryDispatch({{"cmd", "observe"}, {"pid", pid}});
          if (!r) return false;
          for (const auto& s : (*r)["surfaces"]) {
            if (s.value("kind", "") == "menu") return true;
          }
          return false;
        },
        15);
    EXPECT_TRUE(menu) << c.name << " after " << c.menuKeys;
    pressKeys("Escape");
    pressKeys("Escape");
  }
  EXPECT_TRUE(alive(pid)) << c.name << " ended";
  EXPECT_TRUE(app->groupAlive());
}

INSTANTIATE_TEST_SUITE_P(Apps, ToolkitAppTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ToolkitCase>& info) { return info.param.name; });

// Windows and capture alone: accessibility stays as the session has it.
class ToolkitWindowsTest : public LinuxPlatformFixture<> {
 protected:
  ToolkitWindowsTest() : LinuxPlatformFixture({.trust = false}) {}
};

// Tk sets no _NET_WM_PID; the server still knows whose window it is.

TEST_F(ToolkitWindowsTest, AWindowWithoutItsPidPropertyIsListedAndCaptured) {
  if (!commandOutput("/usr/bin/python3 -c 'import tkinter' 2>/dev/null")) GTEST_SKIP() << "no python3-tk";
  auto tk = DesktopApp::start("/usr/bin/python3", {"-c",
                                                   "import tkinter as t\n"
                                                   "r = t.Tk()\nr.title('Tamsel Tk')\nr.geometry('320x200')\n"
                                                   "t.Button(r, text='Hello').pack()\nr.mainloop()\n"});
  ASSERT_TRUE(tk);
  Json entry;
  ASSERT_TRUE(eventually(
      [&] {
        auto windows = tryDispatch({{"cmd", "windows"}, {"pid", tk->pid()}});
        if (!windows) return false;
        for (const auto& w : (*windows)["windows"]) {
          if (w.value("title", "") == "Tamsel Tk") {
            entry = w;
            return true;
          }
        }
        return false;
      },
      30));
  Json apps = dispatch({{"cmd", "apps"}})["apps"];
  EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [&](const Json& a) { return a["pid"] == tk->pid(); }))
      << apps.dump();
  // xprop, the independent reader, confirms the window carries no pid.
  auto xprop =
      commandOutput("xprop -id " + std::to_string(entry["windowId"].get<int64_t>()) + " _NET_WM_PID");
  ASSERT_TRUE(xprop);
  EXPECT_NE(xprop->find("not found"), std::string::npos) << *xprop;
  // Tk has no accessibility bridge: reading its tree is refused, not fatal.
  std::string observeFailure, findFailure, settleFailure;
  EXPECT_FALSE(tryDispatch({{"cmd", "observe"}, {"pid", tk->pid()}}, &observeFailure));
  auto found = tryDispatch({{"cmd", "find"}, {"pid", tk->pid()}, {"text", "Hello"}}, &findFailure);
  auto settled = tryDispatch({{"cmd", "settle"}, {"pid", tk->pid()}}, &settleFailure);
  std::printf("[ledger] Tk: observe %s; find %s; settle %s\n", observeFailure.c_str(),
              found ? found->dump().c_str() : findFailure.c_str(), settled ? "works" : settleFailure.c_str());
  const std::string png = "/tmp/tamsel-tk-" + std::to_string(getpid()) + ".png";
  EXPECT_TRUE(tryDispatch({{"cmd", "capture"}, {"windowId", entry["windowId"]}, {"path", png}}));
  struct stat st {};
  EXPECT_EQ(stat(png.c_str(), &st), 0);
  unlink(png.c_str());
}

}  // namespace
}  // namespace tamsel::desktoptest
