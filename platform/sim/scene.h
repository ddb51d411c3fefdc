#pragma once

// The description of a simulated desktop: applications with their
// accessibility trees and scripted behaviours, extra windows, the starting
// process, permissions. Built in C++ with the small builder below or loaded
// from a JSON scene file (docs/scenes.md).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/bundles.h"
#include "platform/geometry.h"
#include "platform/processes.h"
#include "platform/status.h"
#include "platform/value.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace tamsel::sim {

using platform::AXStatus;
using platform::Pid;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;

struct NodeSpec;
struct AppSpec;
struct ExtraWindow;

/// One change a behaviour makes to the desktop. `target` names a node (its
/// scene name); empty means the node the behaviour is scripted on.
struct Effect {
  enum class Kind {
    SetAttribute,  ///< attribute = value on target
    RemoveAttribute,
    AddNodes,     ///< nodes appended as children of target
    RemoveNode,   ///< target and its subtree
    SetFrame,     ///< target's frame = frame (open a menu: a sized frame)
    ClearFrame,   ///< target's frame becomes zero-sized (close a menu)
    ShiftFrames,  ///< target's descendants move by delta (scrolling)
    Focus,        ///< focus moves to target (its app's focused element)
    Activate,     ///< application `pid` comes to the front
    Quit,         ///< application `pid` ends; its nodes become invalid
    SetError,     ///< reads of attribute on target answer status
    ClearError,
    SetHung,       ///< application `pid` (or, with a target, that subtree) hangs (flag) or recovers
    SetCost,       ///< calls on application `pid` (or the target's subtree) cost `seconds`
    Launch,        ///< `app` starts: listed, its windows in front, the front application
    AddWindow,     ///< `window` joins the extra window-list entries
    RemoveWindow,  ///< the extra entries numbered `number` leave the window list
  };
  Kind kind = Kind::SetAttribute;
  std::string target;
  std::string attribute;
  Value value;
  std::vector<NodeSpec> nodes;
  Rect frame;
  Point delta;
  Pid pid = 0;  ///< 0: the application the behaviour's node belongs to
  AXStatus status = AXStatus::Success;
  bool flag = true;
  double seconds = 0;
  std::vector<AppSpec> app;         ///< Launch: exactly one
  std::vector<ExtraWindow> window;  ///< AddWindow: exactly one
  bool front = false;               ///< AddWindow: among the front entries
  int64_t number = 0;               ///< RemoveWindow
};

/// Effects applied `delay` seconds of virtual time after the trigger.
struct Behaviour {
  double delay = 0;
  std::vector<Effect> effects;
};

/// How a write of a settable attribute is answered.
enum class WriteMode {
  Apply,   ///< takes effect (the default)
  Refuse,  ///< answers `status`, changes nothing
  Ignore,  ///< answers success, changes nothing
};
struct WriteRule {
  WriteMode mode = WriteMode::Apply;
  AXStatus status = AXStatus::Failure;
};

/// One node of an accessibility tree.
struct NodeSpec {
  std::string name;  ///< scene name, for references; unique when set
  std::string role;
  std::optional<std::string> subrole;
  /// Any attribute. Element values are written with `ref("name")`.
  std::map<std::string, Value> attributes;
  std::optional<Rect> frame;            ///< answers "AXPosition", "AXSize", "AXFrame"
  std::optional<int64_t> windowNumber;  ///< windows: "AXWindowNumber" and a window-list entry
  /// The process that answers for this subtree, when not the application's
  /// own (a menu another process draws for it).
  std::optional<Pid> ownerPid;
  std::set<std::string> settable;
  std::vector<std::string> actions;  ///< offered, in this order
  std::vector<NodeSpec> children;
  /// Scripted reads: the attribute answers this status instead of its value.
  std::map<std::string, AXStatus> readErrors;
  /// Scripted actions: the action answers this status (no behaviour runs).
  std::map<std::string, AXStatus> actionErrors;
  std::map<std::string, WriteRule> writeRules;
  std::multimap<std::string, Behaviour> onAction;  ///< by action name
  std::multimap<std::string, Behaviour> onWrite;   ///< by attribute name
  /// Answered before the derived attributes ("AXChildren", "AXParent",
  /// "AXFocusedWindow" ...); an error box answers its status.
  std::map<std::string, Value> overrides;
  std::optional<double> cost;  ///< virtual seconds each call on this subtree costs
  bool hung = false;           ///< calls on this subtree wait out their time-out
  /// Asking which process owns this element answers this status.
  std::optional<AXStatus> pidError;
  /// Scroll bars: points the area's content moves as "AXValue" goes from 0
  /// to 1; unset: the tallest of the area's "AXContents" less its height.
  std::optional<double> scrollRange;

  NodeSpec() = default;
  explicit NodeSpec(std::string r) : role(std::move(r)) {}

  NodeSpec& named(std::string n) {
    name = std::move(n);
    return *this;
  }
  NodeSpec& sub(std::string s) {
    subrole = std::move(s);
    return *this;
  }
  NodeSpec& attr(const std::string& key, Value v) {
    attributes[key] = std::move(v);
    return *this;
  }
  NodeSpec& title(std::string t) { return attr("AXTitle", std::move(t)); }
  NodeSpec& value(Value v) { return attr("AXValue", std::move(v)); }
  NodeSpec& at(double x, double y, double w, double h) {
    frame = Rect{{x, y}, {w, h}};
    return *this;
  }
  NodeSpec& number(int64_t n) {
    windowNumber = n;
    return *this;
  }
  NodeSpec& ownedBy(Pid p) {
    ownerPid = p;
    return *this;
  }
  NodeSpec& canSet(const std::string& key) {
    settable.insert(key);
    return *this;
  }
  NodeSpec& action(std::string a) {
    actions.push_back(std::move(a));
    return *this;
  }
  NodeSpec& child(NodeSpec c) {
    children.push_back(std::move(c));
    return *this;
  }
  NodeSpec& readError(const std::string& key, AXStatus s) {
    readErrors[key] = s;
    return *this;
  }
  NodeSpec& actionError(const std::string& a, AXStatus s) {
    actionErrors[a] = s;
    return *this;
  }
  NodeSpec& writeRule(const std::string& key, WriteRule r) {
    writeRules[key] = r;
    return *this;
  }
  /// Offers the action (if not yet offered) and scripts what it does.
  NodeSpec& on(const std::string& a, Behaviour b);
  NodeSpec& scrolls(double points) {
    scrollRange = points;
    return *this;
  }
  NodeSpec& onSet(const std::string& key, Behaviour b) {
    onWrite.emplace(key, std::move(b));
    return *this;
  }
};

/// An element value pointing at the node of that scene name; resolved when
/// the desktop is made.
Value ref(const std::string& nodeName);

// Effect shorthands.
Effect setAttr(std::string target, std::string attribute, Value value);
Effect removeAttr(std::string target, std::string attribute);
Effect addNodes(std::string parent, std::vector<NodeSpec> nodes);
Effect removeNode(std::string target);
Effect openMenu(std::string target, Rect frame);
Effect closeMenu(std::string target);
Effect shiftFrames(std::string target, double dx, double dy);
Effect focus(std::string target);
Effect activate(Pid pid);
Effect quit(Pid pid);
Effect setError(std::string target, std::string attribute, AXStatus status);
Effect clearError(std::string target, std::string attribute);
Effect setHung(Pid pid, bool hung);
Effect hangNode(std::string target, bool hung);
Effect setCost(Pid pid, double seconds);
Effect launch(AppSpec app);
Effect addWindow(ExtraWindow window, bool front = false);
Effect removeWindow(int64_t number);
/// A behaviour of these effects after `delay` seconds.
Behaviour after(double delay, std::vector<Effect> effects);

/// What a scene says of an application beside its tree; the live model
/// starts from the same facts.
struct AppFacts {
  Pid pid = 0;
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  std::optional<std::string> bundlePath;
  std::optional<std::string> executablePath;
  platform::ActivationPolicy policy = platform::ActivationPolicy::Regular;
  bool terminated = false;
  bool hung = false;        ///< every call waits out its time-out, answers CannotComplete
  bool batchFails = false;  ///< copyAttributes answers CannotComplete
  double callCost = 0;      ///< virtual seconds each accessibility call costs
  /// Keyboard events cannot reach this application alone (a toolkit that
  /// ignores every per-window route): posting them answers NoRoute.
  bool keysUnreachable = false;
};

/// An application and its tree. The root is the application element
/// ("AXApplication"); its children are the menu bar and the windows.
struct AppSpec : AppFacts {
  NodeSpec root{"AXApplication"};
  std::optional<NodeSpec> extrasMenuBar;  ///< the status item's bar ("AXExtrasMenuBar")
  std::string focusedElement;             ///< node name; "AXFocusedUIElement"
  std::string focusedWindow;  ///< node name; default: the focused element's window, else the first
  std::string mainWindow;     ///< node name; default: the focused window

  AppSpec() = default;
  AppSpec(Pid p, std::string n) {
    pid = p;
    name = std::move(n);
    root.title(*name);
  }
  AppSpec& id(std::string b) {
    bundleId = std::move(b);
    return *this;
  }
  AppSpec& path(std::string p) {
    bundlePath = std::move(p);
    return *this;
  }
  AppSpec& window(NodeSpec w) {
    root.child(std::move(w));
    return *this;
  }
  AppSpec& menuBar(NodeSpec m) {
    root.child(std::move(m));
    return *this;
  }
  AppSpec& focused(std::string node) {
    focusedElement = std::move(node);
    return *this;
  }
};

/// A window-list entry that is not derived from an application's window.
struct ExtraWindow {
  platform::WindowInfo info;
  bool shareable = true;
};

/// Effects due `at` seconds of virtual time after the desktop starts.
struct TimedEffects {
  double at = 0;
  std::vector<Effect> effects;
};

/// The process that started the helper.
struct ParentSpec {
  std::optional<Pid> pid;  ///< default: the real parent pid
  // By default the parent this build's own programs start the simulated
  // desktop from: the test parent in test builds, the MCP server in a release.
  platform::CodeIdentity identity{platform::CodeIdentity::State::Ok, std::string(TAMSEL_SIM_PARENT_NAME)};
  std::string executablePath = "/usr/bin/" TAMSEL_SIM_PARENT_NAME;
  std::vector<std::string> argv{"/usr/bin/" TAMSEL_SIM_PARENT_NAME};
  std::vector<std::string> env;
  bool argumentsReadable = true;
  /// When set, answered as the start-argument bytes instead of the layout
  /// composed from the fields above (for malformed data).
  std::optional<std::vector<uint8_t>> rawArguments;
  /// Its executable file as the check compares it; default: executablePath.
  std::optional<std::string> executableFile;
  platform::LoadedCode code{true, std::nullopt};
};

/// An installed application bundle, for app search, lookup by name and
/// discovery. Its path is a folder of the simulated disk.
struct InstalledApp {
  enum class ExecutableState { Executable, Plain, Folder, Missing };
  InstalledApp() = default;
  InstalledApp(std::string p, std::string n = "", std::string id = "")
      : path(std::move(p)), name(std::move(n)), bundleId(std::move(id)) {}
  std::string path;
  std::string name;      ///< also the plain "CFBundleName" unless `info` has one
  std::string bundleId;  ///< also the plain "CFBundleIdentifier" unless `info` has one
  platform::InfoDictionary info;
  platform::InfoDictionary localizedInfo;
  std::optional<std::string> executable;                          ///< the bundle's own executable location
  ExecutableState executableState = ExecutableState::Executable;  ///< what is found there
};

/// One item of the simulated disk; folders above any item exist implicitly.
struct DiskItem {
  enum class Kind { Folder, File, Executable, Link, Unreadable };
  Kind kind = Kind::File;
  std::string target;  ///< Link: where it points
  std::string error;   ///< Unreadable: why the folder cannot be read
};

struct Scene {
  std::vector<AppSpec> apps;
  std::vector<ExtraWindow> extraWindows;  ///< appear behind the apps' windows unless `front`
  std::vector<ExtraWindow> frontWindows;  ///< appear in front of every app window
  std::optional<Pid> front;               ///< front application
  ParentSpec parent;
  std::optional<Pid> ownPid;  ///< default: the real pid
  platform::OwnBundle ownBundle{std::string("tamsel-cu"), "/usr/local/bin/tamsel-cu"};
  std::map<Pid, platform::CodeIdentity> identities;  ///< of other processes
  std::map<Pid, Pid> responsible;                    ///< non-empty: the responsibility lookup exists
  bool hasResponsibilityLookup = false;
  /// Who else holds a pipe, by pipe inode; the helper itself is never listed.
  std::map<uint64_t, std::vector<platform::PipeHolder>> pipeHolders;
  bool initialUserNamespace = true;
  bool commandKeyIsControl = false;           ///< menu shortcuts use Control as the command key
  bool trusted = true;                        ///< accessibility
  bool captureAllowed = true;                 ///< screen recording
  std::optional<std::string> shareableError;  ///< shareable content fails with this message
  double captureHangSeconds = 0;              ///< > 0: capture answers nothing for this real time, then fails
  std::optional<std::string> captureError;    ///< the screenshot itself fails with this message
  bool windowListUnavailable = false;         ///< the window server gives no list
  Point pointer{0, 0};
  double scale = 2.0;
  double idleSeconds = 100;  ///< seconds since last input at start
  double uptime = 1000;      ///< virtual uptime at start
  std::vector<InstalledApp> installed;
  bool appSearchStarts = true;
  double appSearchGatherSeconds = 0;  ///< virtual time the index takes to gather
  /// When set, the lookup by identifier fails with this error number and text.
  std::optional<std::pair<int, std::string>> lookupError;
  /// Index results in the index's order, instead of matching `installed`.
  std::optional<std::vector<std::string>> appSearchResults;
  /// The disk beside the installed bundles, by absolute path.
  std::map<std::string, DiskItem> disk;
  std::string home = "/Users/tamsel";  ///< the user's home folder
  double walkItemSeconds = 0;          ///< virtual time a folder walk spends per item
  /// What happens by itself, in time order of `at` (ties in listed order).
  std::vector<TimedEffects> timeline;

  Scene& app(AppSpec a) {
    apps.push_back(std::move(a));
    return *this;
  }
};

/// The scene as JSON text in the file format, keys sorted, one space of
/// indent per level; parseScene of it gives the same scene.
std::string sceneJson(const Scene& scene);
/// Writes sceneJson to the file; false (and `error`) when it cannot.
bool saveSceneFile(const Scene& scene, const std::string& path, std::string* error);

/// Reads a JSON scene; on failure returns none and a message in `error`.
std::optional<Scene> parseScene(const std::string& json, std::string* error);
std::optional<Scene> loadSceneFile(const std::string& path, std::string* error);

}  // namespace tamsel::sim
