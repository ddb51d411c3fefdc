// Semantic actions and menu shortcuts on real applications, each effect
// read back by pyatspi, an independent client.
#include <gtest/gtest.h>

#include <functional>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/observe/menus_dialogs.h"
#include "main/observe/snapshot.h"
#include "platform/linux/atspi/element.h"
#include "platform/platform.h"
#include "tests/desktop/support/desktop_app.h"
#include "tests/desktop/support/linux_platform_fixture.h"

namespace tamsel::desktoptest {
namespace {

// Runs GTK 3, GTK 4 and Qt 5 demo programs and a text editor, sends the core commands through
// handle() and compares its replies with what a separate client reads from the same widget. A test
// starts a program, polls until an observation holds enough records, picks one by role or label,
// and sends a verb with that record's id and the observation's id. The record's frame or object
// path then leads the other client to the same widget. Records and their observation therefore
// have to stay paired, and turning a page calls for a new observation.
const std::string kReader = "/usr/bin/python3 " TAMSEL_SOURCE_DIR "/tests/desktop/support/pyatspi_read.py ";

class AtspiSemanticTest : public LinuxPlatformFixture<> {
 protected:
  // Null stands both for a program that did not start and for one whose window did not appear, so
  // a test's single ASSERT_TRUE(app) covers the two.
  std::unique_ptr<DesktopApp> start(const std::string& program, const std::vector<std::string>& args = {}) {
    auto app = DesktopApp::start(program, args);
    if (app && app->waitForWindow() == 0) return nullptr;
    return app;
  }

  /// What pyatspi reads; none when it cannot.
  std::optional<Json> read(const std::string& args) {
    auto out = commandOutput(kReader + args + " 2>/dev/null");
    // Error output is discarded by the command line, so an empty result is the sign that the
    // reader had nothing to report.
    if (!out || out->empty()) return std::nullopt;
    // The last argument turns parse exceptions off: output that is not JSON gives a discarded
    // value instead of a throw.
    return Json::parse(*out, nullptr, false);
  }
  // The reader finds its object by role and by the centre of the record's frame: x 100 and w 51
  // give 100 + 25 = 125. The frame is the one observed earlier, so this works only while the
  // widget has not moved since.
  std::optional<Json> object(platform::Pid pid, const std::string& role, const Json& record) {
    const Json& f = record["frame"];
    return read("object " + std::to_string(pid) + " '" + role + "' " +
                std::to_string(f["x"].get<int>() + f["w"].get<int>() / 2) + " " +
                std::to_string(f["y"].get<int>() + f["h"].get<int>() / 2));
  }
  // An object that could not be read counts as lacking the state, so tests that expect a state to
  // be gone first establish that it was there or compare both ways.
  static bool hasState(const std::optional<Json>& o, const char* state) {
    if (!o) return false;
    for (const auto& s : (*o)["states"]) {
      if (s == state) return true;
    }
    return false;
  }

  /// Observes until the window shows at least `least` records.
  Json observeApp(platform::Pid pid, size_t least = 30) {
    // Filled only when a call returns. If the wait runs out, the caller gets the last reply even
    // if it is short of `least`; if no call succeeded, it gets null.
    Json reply;
    eventually(
        [&] {
          // A dead process will not gain records, so polling stops at once and the test can report
          // the end of the process instead of waiting out the limit.
          if (ended(pid)) return true;
          try {
            reply = handle({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
            return reply.contains("elements") && reply["elements"].size() >= least;
          } catch (const Failure&) {
            // Early calls may fail while the application is still coming up; that means try again,
            // not a failed test.
            return false;
          }
        },
        60);
    return reply;
  }

  // Takes the first match in the order of the reply, and null when nothing matches, which callers
  // check before using the record. The observation must have "elements": indexing a const Json by
  // a missing key is undefined.
  static Json firstRecord(const Json& observed, const std::function<bool(const Json&)>& wanted) {
    for (const Json& r : observed["elements"]) {
      if (wanted(r)) return r;
    }
    return nullptr;
  }

  // A record without a "semantic" list offers no verbs, hence the check before indexing a const
  // value.
  static bool offers(const Json& record, const char* verb) {
    if (!record.contains("semantic")) return false;
    for (const auto& v : record["semantic"]) {
      if (v == verb) return true;
    }
    return false;
  }

  // Sends one verb to one record. A Failure comes back as JSON with "error", "message" and
  // "extra", so a test can index either outcome: after a failure "delivery" is simply null, and
  // the expectation fails and prints the reply instead of the exception ending the test.
  Json semantic(platform::Pid pid, const Json& observed, const Json& record, const std::string& verb,
                Json extra = Json::object()) {
    Json request{{"cmd", "semantic"},
                 {"pid", pid},
                 {"element", record["id"]},
                 {"observationId", observed["observationId"]},
                 {"verb", verb},
                 {"frontWatchMs", 0}};
    // Merged last, so a key in `extra` such as "value" is added and one already in the request is
    // replaced.
    request.update(extra);
    try {
      return handle(request);
    } catch (const Failure& f) {
      return Json{{"error", f.code}, {"message", f.message}, {"extra", f.extra}};
    }
  }

  // Gives just the matching items, an empty array when the keys belong to no menu item. Unlike
  // semantic(), it lets a Failure through.
  Json menuForKeys(platform::Pid pid, const std::vector<std::string>& keys) {
    return handle({{"cmd", "menuForKeys"}, {"pid", pid}, {"keys", keys}})["items"];
  }

  /// gtk3-widget-factory turned to one of its pages ("Page 2", "Page 3")
  /// by checking its switcher button; the new observation.
  Json showPage(platform::Pid pid, const char* page) {
    Json observed = observeApp(pid);
    Json tab = firstRecord(observed, [&](const Json& r) {
      return r["role"] == "AXRadioButton" && r.value("label", "") == page;
    });
    EXPECT_FALSE(tab.is_null()) << page;
    // EXPECT_FALSE does not leave the function, so without this return the null record would be
    // indexed below.
    if (tab.is_null()) return observed;
    EXPECT_EQ(semantic(pid, observed, tab, "check")["delivery"], "delivered_verified");
    pauseSeconds(1);  // the page slides in
    // Observed afresh because the earlier records and frames describe the page that was just left.
    return observeApp(pid);
  }

  /// Whether the process ended (or is a zombie): Qt 5's bridge crashes on
  /// calls outside its call plan.
  static bool ended(platform::Pid pid) {
    // "stat=" prints the state without a header, so the first character is the state letter. A
    // process that is gone prints nothing; one that has exited but was not yet reaped still has
    // its pid and shows Z, which a plain test for the pid would take for alive.
    auto state = commandOutput("ps -o stat= -p " + std::to_string(pid));
    return !state || state->empty() || (*state)[0] == 'Z';
  }
};

TEST_F(AtspiSemanticTest, MousepadMenuShortcutsAreFoundWithoutOpeningAMenu) {
  auto app = start("mousepad");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  // The window can be up before its menus can be read, so the first lookup is repeated until it
  // finds something.
  ASSERT_TRUE(eventually([&] { return !menuForKeys(pid, {"ctrl", "s"}).empty(); }, 60));
  auto before = read("menus " + std::to_string(pid));
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["showing"], Json::array());
  // Looks up the reader's name-to-accelerator map in reverse, giving an empty string if no item
  // has it. Expected titles come from the running application, so the test does not depend on how
  // it words them.
  auto itemFor = [&](const std::string& accel) {
    for (auto& [name, a] : (*before)["accelerators"].items()) {
      if (a == accel) return name;
    }
    return std::string();
  };
  const std::string save = itemFor("<Primary>s"), open = itemFor("<Primary>o");
  ASSERT_FALSE(save.empty());
  ASSERT_FALSE(open.empty());

  // "cmd" and "control" have to mean the same as "ctrl", and a capital S must not be taken for
  // Shift.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"ctrl", "s"}, {"cmd", "S"}, {"control", "s"}}) {
    // The braces build an array holding one object, so a second match would fail the comparison as
    // well as a wrong title or path.
    EXPECT_EQ(menuForKeys(pid, keys), (Json{{{"title", save}, {"path", {"File", save}}}}))
        << ::testing::PrintToString(keys);
  }
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "o"}), (Json{{{"title", open}, {"path", {"File", open}}}}));
  // An item of a submenu keeps the submenu's title in its path.
  const std::string opposite = itemFor("<Primary><Alt>u");
  ASSERT_FALSE(opposite.empty()) << (*before)["accelerators"];
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "alt", "u"}),
            (Json{{{"title", opposite}, {"path", {"Edit", "Convert", opposite}}}}));
  // Differs from the first lookup by Shift alone: the modifiers have to match exactly, or plain
  // Save would be found here.
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "shift", "s"})[0]["title"], itemFor("<Primary><Shift>s"));
  // Establishes that no item uses this combination, which is what makes the empty answer on the
  // next line the right one.
  EXPECT_EQ(itemFor("<Primary><Shift>k"), "");
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "shift", "k"}), Json::array());
  EXPECT_EQ(menuForKeys(pid, {"alt", "s"}), Json::array());

  auto after = read("menus " + std::to_string(pid));
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["showing"], Json::array()) << "the lookup opened a menu";
}

// A new document's text view has no name, no text and no actions, yet it is
// where the agent types: it has a record, and setting its text reads back.
TEST_F(AtspiSemanticTest, MousepadEmptyDocumentHasARecordForItsTextView) {
  auto app = start("mousepad");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  // A new document's window has few records, so the default minimum of 30 is lowered to 5.
  Json observed = observeApp(pid, 5);
  Json view = firstRecord(observed, [](const Json& r) { return r["role"] == "AXTextArea"; });
  ASSERT_FALSE(view.is_null()) << observed.dump(1);
  // The default "absent" separates a record with an empty value from one with no value at all.
  EXPECT_EQ(view.value("value", std::string("absent")), "");
  auto before = object(pid, "text", view);
  ASSERT_TRUE(before);
  EXPECT_TRUE(hasState(before, "editable"));
  EXPECT_EQ((*before)["text"], "");
  EXPECT_GT(view["frame"]["w"].get<int>(), 300);

  Json set = handle({{"cmd", "setText"},
                     {"pid", pid},
                     {"element", view["id"]},
                     {"observationId", observed["observationId"]},
                     {"text", "Groceries"},
                     {"frontWatchMs", 0}});
  EXPECT_EQ(set["delivery"], "delivered_verified") << set.dump();
  auto after = object(pid, "text", view);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["text"], "Groceries");
}

TEST_F(AtspiSemanticTest, Gtk3WidgetFactoryTogglesAndSteppers) {
  auto app = start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  Json observed = observeApp(pid);

  // The core and the reader name the same role differently, so a case carries both. An empty label
  // means the control is picked by role and verb alone.
  struct Case {
    const char* role;       // the core's
    const char* atspiRole;  // pyatspi's
    const char* label;
  };
  for (const Case& c : {Case{"AXCheckBox", "check box", "checkbutton"},
                        Case{"AXCheckBox", "toggle button", "togglebutton"}}) {
    // The demo has several widgets with one label. This keeps one without an "enabled" entry whose
    // checked state is a plain true or false, since the steps below flip between two states.
    Json record = firstRecord(observed, [&](const Json& r) {
      return r["role"] == c.role && r.value("label", "") == c.label && !r.contains("enabled") &&
             offers(r, "toggle") && r.contains("states") && r["states"]["checked"].is_boolean();
    });
    ASSERT_FALSE(record.is_null()) << c.label;
    const bool was = hasState(object(pid, c.atspiRole, record), "checked");
    Json toggled = semantic(pid, observed, record, "toggle");
    EXPECT_EQ(toggled["delivery"], "delivered_verified") << toggled;
    EXPECT_EQ(toggled["how"], "AXPress");
    EXPECT_EQ(hasState(object(pid, c.atspiRole, record), "checked"), !was) << c.label;
    // Undoes the toggle with the explicit verb. If the box was checked, toggle clears it and
    // "check" sets it again; if it was clear, toggle sets it and "uncheck" clears it.
    Json again = semantic(pid, observed, record, was ? "check" : "uncheck");
    EXPECT_EQ(again["delivery"], "delivered_verified") << again;
    EXPECT_EQ(hasState(object(pid, c.atspiRole, record), "checked"), was) << c.label;
    // The same verb once more finds the state already reached, and the reply has to say so.
    Json already = semantic(pid, observed, record, was ? "check" : "uncheck");
    EXPECT_EQ(already["already"], true) << already;
  }

  for (const Case& c : {Case{"AXIncrementor", "spin button", ""}, Case{"AXSlider", "slider", ""}}) {
    Json record = firstRecord(observed, [&](const Json& r) {
      return r["role"] == c.role && !r.contains("enabled") && offers(r, "increment");
    });
    ASSERT_FALSE(record.is_null()) << c.role;
    auto before = object(pid, c.atspiRole, record);
    ASSERT_TRUE(before && (*before)["value"].is_number()) << c.role;
    Json up = semantic(pid, observed, record, "increment");
    EXPECT_EQ(up["delivery"], "delivered_verified") << up;
    auto after = object(pid, c.atspiRole, record);
    ASSERT_TRUE(after);
    // Only the direction is tested, because the step belongs to the control. The decrement below
    // must then land on the starting value again.
    EXPECT_GT((*after)["value"].get<double>(), (*before)["value"].get<double>()) << c.role;
    Json down = semantic(pid, observed, record, "decrement");
    EXPECT_EQ(down["delivery"], "delivered_verified") << down;
    EXPECT_DOUBLE_EQ((*object(pid, c.atspiRole, record))["value"].get<double>(),
                     (*before)["value"].get<double>());
  }
}

TEST_F(AtspiSemanticTest, Gtk3WidgetFactoryComboBoxSelectAndShowMenu) {
  auto app = start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  Json observed = observeApp(pid);
  Json combo = firstRecord(observed, [](const Json& r) {
    return r["role"] == "AXPopUpButton" && r.value("label", "") == "Left" && offers(r, "select");
  });
  ASSERT_FALSE(combo.is_null());
  // Lower case on purpose: the option is "Right", so the match has to ignore case.
  Json chosen = semantic(pid, observed, combo, "select", {{"value", "right"}});
  EXPECT_EQ(chosen, (Json{{"verb", "select"}, {"how", "menu"}, {"delivery", "delivered_verified"}}));
  auto now = object(pid, "combo box", combo);
  ASSERT_TRUE(now);
  EXPECT_EQ((*now)["name"], "Right");
  EXPECT_EQ((*read("menus " + std::to_string(pid)))["showing"], Json::array()) << "the list stayed open";

  // Finding out that an option is missing means opening the list, so the failure must also report
  // that it was closed again.
  Json missing = semantic(pid, observed, combo, "select", {{"value", "Nowhere"}});
  EXPECT_EQ(missing["error"], "OPTION_NOT_FOUND") << missing;
  EXPECT_EQ(missing["extra"]["menuClosed"], true) << missing;
  EXPECT_EQ((*read("menus " + std::to_string(pid)))["showing"], Json::array()) << "the list stayed open";
  // Also shows that the failed choice left the selection at "Right".
  EXPECT_EQ(semantic(pid, observed, combo, "select", {{"value", "Right"}})["already"], true);
  EXPECT_EQ(semantic(pid, observed, combo, "select", {{"value", "Left"}})["delivery"], "delivered_verified");

  // show_menu opens the same list and leaves it open; a second one refuses.
  Json shown = semantic(pid, observed, combo, "show_menu");
  EXPECT_EQ(shown, (Json{{"verb", "show_menu"},
                         {"how", "AXShowMenu"},
                         {"delivery", "delivered_verified"},
                         {"state", {{"menuOpen", true}}}}));
  EXPECT_NE((*read("menus " + std::to_string(pid)))["showing"], Json::array());
  EXPECT_EQ(semantic(pid, observed, combo, "show_menu")["error"], "MENU_ALREADY_OPEN");
  // Closes the list through the observe functions directly: they find the menu near the control's
  // element, and the reader then confirms that none is showing.
  platform::Element control = observe::element(pid, combo["id"].get<int64_t>(), std::nullopt);
  auto menu = observe::openMenuNear(control, pid);
  ASSERT_TRUE(menu);
  EXPECT_TRUE(observe::closeMenu(*menu));
  EXPECT_EQ((*read("menus " + std::to_string(pid)))["showing"], Json::array());
}

TEST_F(AtspiSemanticTest, Gtk3WidgetFactoryExpanderAndTreeRows) {
  auto app = start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  Json observed = showPage(pid, "Page 2");
  Json expander = firstRecord(observed, [](const Json& r) { return r.value("label", "") == "Expander"; });
  ASSERT_FALSE(expander.is_null());
  // The expander has to start open, otherwise the collapse below would have nothing to change.
  ASSERT_TRUE(hasState(object(pid, "toggle button", expander), "expanded"));
  Json closed = semantic(pid, observed, expander, "collapse");
  EXPECT_EQ(closed, (Json{{"verb", "collapse"},
                          {"how", "AXPress"},
                          {"delivery", "delivered_verified"},
                          {"state", {{"expanded", false}}}}));
  EXPECT_FALSE(hasState(object(pid, "toggle button", expander), "expanded"));
  EXPECT_EQ(semantic(pid, observed, expander, "expand")["delivery"], "delivered_verified");
  EXPECT_TRUE(hasState(object(pid, "toggle button", expander), "expanded"));

  observed = showPage(pid, "Page 3");
  Json row = firstRecord(observed, [](const Json& r) { return r.value("label", "") == "Charlemagne"; });
  ASSERT_FALSE(row.is_null());
  Json collapsed = semantic(pid, observed, row, "collapse");
  // A tree row is collapsed by setting its expanded attribute, while the expander above was
  // pressed; "how" tells the two ways apart.
  EXPECT_EQ(collapsed["how"], "AXExpanded") << collapsed;
  EXPECT_EQ(collapsed["delivery"], "delivered_verified") << collapsed;
  // The frame from before still finds the row, since collapsing it moves the rows beneath and not
  // the row itself.
  EXPECT_FALSE(hasState(object(pid, "table cell", row), "expanded"));
  EXPECT_EQ(semantic(pid, observed, row, "expand")["delivery"], "delivered_verified");
  EXPECT_TRUE(hasState(object(pid, "table cell", row), "expanded"));
}

TEST_F(AtspiSemanticTest, Gtk3WidgetFactoryScrollsAListRowIntoView) {
  auto app = start("gtk3-widget-factory");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  Json observed = showPage(pid, "Page 3");
  // The list's scroll area and a row of it below the area's bottom edge.
  Json area, row;
  // The page has more than one scroll area; position and height single out the list's.
  for (const Json& r : observed["elements"]) {
    if (r["role"] == "AXScrollArea" && area.is_null() && r["frame"]["h"].get<int>() > 250 &&
        r["frame"]["y"].get<int>() > 300) {
      area = r;
    }
  }
  ASSERT_FALSE(area.is_null());
  const int areaBottom = area["frame"]["y"].get<int>() + area["frame"]["h"].get<int>();
  // A row counts as soon as its bottom edge is past the area's: with the area ending at 700, a row
  // at y 690 with h 30 ends at 720 and is taken, though its top is in view.
  row = firstRecord(observed, [&](const Json& r) {
    return r["role"] == "AXRow" && r["frame"]["y"].get<int>() + r["frame"]["h"].get<int>() > areaBottom;
  });
  ASSERT_FALSE(row.is_null());
  auto before = object(pid, "list item", row);
  ASSERT_TRUE(before);

  Json scrolled = semantic(pid, observed, row, "scroll_to");
  EXPECT_EQ(scrolled,
            (Json{{"verb", "scroll_to"}, {"how", "scrollBar"}, {"delivery", "delivered_verified"}}));
  // pyatspi finds the same row by name and role at its new place.
  Json fresh = handle({{"cmd", "observe"}, {"pid", pid}, {"maxElements", 2000}});
  // Looks for a row of the same height that lies higher than before and ends within the area.
  Json moved = firstRecord(fresh, [&](const Json& r) {
    return r["role"] == "AXRow" && r["frame"]["h"] == row["frame"]["h"] &&
           r["frame"]["y"].get<int>() < row["frame"]["y"].get<int>() &&
           r["frame"]["y"].get<int>() + r["frame"]["h"].get<int>() <= areaBottom;
  });
  ASSERT_FALSE(moved.is_null());
  auto after = object(pid, "list item", moved);
  ASSERT_TRUE(after);
  // Extents are x, y, width, height, so entries 1 and 3 give the vertical centre: y 640 and height
  // 30 give 655.
  const double centre = (*after)["extents"][1].get<double>() + (*after)["extents"][3].get<double>() / 2;
  EXPECT_LT(centre, areaBottom);
  EXPECT_GE(centre, area["frame"]["y"].get<double>());

  // The area's id comes from the first observation and still has to work after the scroll and a
  // newer observation.
  Json down = handle(
      {{"cmd", "scrollElement"}, {"pid", pid}, {"element", area["id"]}, {"dy", -3}, {"frontWatchMs", 0}});
  EXPECT_EQ(down, (Json{{"action", "scrollBar"}, {"delivery", "delivered_verified"}}));
}

// The trailing slash matters, as program paths are appended directly. The directory is the one
// used on 64-bit x86 Debian-style systems.
const std::string kQtExamples = "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets/";

TEST_F(AtspiSemanticTest, QtApplicationMenuShortcuts) {
  // Set before the start, because the child inherits the environment and Qt reads these while
  // starting up. They stay set for later tests in this process.
  setenv("QT_ACCESSIBILITY", "1", 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  auto app = start(kQtExamples + "mainwindows/application/application");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  // The wait also ends when the process does; the two assertions after it then tell a crash from a
  // shortcut that was not found.
  const bool found = eventually([&] { return !menuForKeys(pid, {"ctrl", "s"}).empty() || ended(pid); }, 60);
  ASSERT_FALSE(ended(pid)) << "Qt 5 ended while it was read";
  ASSERT_TRUE(found);
  auto before = read("menus " + std::to_string(pid));
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["accelerators"]["Save"], "Ctrl+S");
  // The reader lists this mnemonic among the accelerators, so the lookup for Alt+A below must come
  // back empty although an entry exists.
  EXPECT_EQ((*before)["accelerators"]["Save As..."], "Alt+A") << "a mnemonic, not a shortcut";
  const Json save = Json{{{"title", "Save"}, {"path", {"File", "Save"}}}};
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "s"}), save);
  EXPECT_EQ(menuForKeys(pid, {"cmd", "s"}), save);
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "o"}), (Json{{{"title", "Open..."}, {"path", {"File", "Open..."}}}}));
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "v"})[0]["path"], (Json{"Edit", "Paste"}));
  EXPECT_EQ(menuForKeys(pid, {"alt", "a"}), Json::array());
  EXPECT_EQ(menuForKeys(pid, {"ctrl", "shift", "k"}), Json::array());
  auto after = read("menus " + std::to_string(pid));
  ASSERT_TRUE(after);
  // Compared with the list read before the lookups, not with an empty one as in the GTK test.
  EXPECT_EQ((*after)["showing"], (*before)["showing"]) << "the lookup opened a menu";
  EXPECT_FALSE(ended(pid));
}

TEST_F(AtspiSemanticTest, QtStylesTogglesAndSteppers) {
  setenv("QT_ACCESSIBILITY", "1", 1);
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  auto app = start(kQtExamples + "widgets/styles/styles");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  Json observed = observeApp(pid, 10);
  ASSERT_FALSE(ended(pid)) << "Qt 5 ended while it was read";
  Json box = firstRecord(observed, [](const Json& r) { return r.value("label", "") == "Disable widgets"; });
  ASSERT_FALSE(box.is_null());
  Json checked = semantic(pid, observed, box, "check");
  EXPECT_EQ(checked["delivery"], "delivered_verified") << checked;
  EXPECT_TRUE(hasState(object(pid, "check box", box), "checked"));
  EXPECT_EQ(semantic(pid, observed, box, "uncheck")["delivery"], "delivered_verified");
  EXPECT_FALSE(hasState(object(pid, "check box", box), "checked"));

  Json radio = firstRecord(observed, [](const Json& r) { return r.value("label", "") == "Radio button 2"; });
  ASSERT_FALSE(radio.is_null());
  EXPECT_EQ(semantic(pid, observed, radio, "check")["delivery"], "delivered_verified");
  EXPECT_TRUE(hasState(object(pid, "radio button", radio), "checked"));
  // A radio button is cleared by choosing another in its group, so there is no action that
  // unchecks it alone.
  EXPECT_EQ(semantic(pid, observed, radio, "uncheck")["error"], "NOT_SUPPORTED");

  Json slider = firstRecord(observed, [](const Json& r) { return r["role"] == "AXSlider"; });
  ASSERT_FALSE(slider.is_null());
  auto was = object(pid, "slider", slider);
  ASSERT_TRUE(was);
  EXPECT_EQ(semantic(pid, observed, slider, "increment")["delivery"], "delivered_verified");
  EXPECT_GT((*object(pid, "slider", slider))["value"].get<double>(), (*was)["value"].get<double>());


  // Qt's combo box opens its list where the tree never shows it open, and its
  // items only highlight when pressed: "select" refuses without opening it
  // (the list taking focus from the combo box would show that it opened).
  Json combo = firstRecord(observed, [](const Json& r) { return r["role"] == "AXPopUpButton"; });
  ASSERT_FALSE(combo.is_null());
  EXPECT_FALSE(offers(combo, "select")) << combo;
  const std::string style = combo.value("label", "");
  // The later focus check means something only if the combo box holds the focus now.
  ASSERT_TRUE(hasState(object(pid, "combo box", combo), "focused"));
  // One choice is a real Qt style and the other is not. Both must get the same refusal, not
  // OPTION_NOT_FOUND for the second, because the list is not consulted.
  for (const char* choice : {"Fusion", "Nowhere"}) {
    Json refused = semantic(pid, observed, combo, "select", {{"value", choice}});
    EXPECT_EQ(refused["error"], "NOT_SUPPORTED") << refused;
    EXPECT_EQ(refused["extra"]["delivery"], "not_delivered") << refused;
  }
  EXPECT_EQ(semantic(pid, observed, combo, "show_menu")["extra"]["delivery"], "not_delivered");
  auto after = object(pid, "combo box", combo);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["name"], style);
  EXPECT_TRUE(hasState(after, "focused")) << "its list opened";
  EXPECT_FALSE(ended(pid));
}

// dbus-send, another client, asks the object itself: pyatspi needs more than
// a minute to walk gtk4-widget-factory's tree here.
class DbusReader {
 public:
  // Accessibility objects live on a bus of their own, whose address the session bus hands out. The
  // reply prints it in quotes, so the text between the first and last quote is kept. With no
  // reply, or fewer than two quotes, the address stays empty and ok() is false.
  DbusReader() {
    auto out = commandOutput(
        "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress "
        "2>/dev/null");
    if (!out) return;
    auto open = out->find('"'), close = out->rfind('"');
    if (open != std::string::npos && close > open) address_ = out->substr(open + 1, close - open - 1);
  }
  bool ok() const { return !address_.empty(); }

  std::optional<uint64_t> states(const linuxdesk::ObjectRef& o) const {
    auto out = call(o, "org.a11y.atspi.Accessible.GetState");
    if (!out) return std::nullopt;
    std::vector<uint64_t> words;
    // Collects the number after each "uint32 " in the printed reply; the marker is 7 characters
    // long and stoull stops at the first character that is not a digit.
    for (size_t at = out->find("uint32 "); at != std::string::npos; at = out->find("uint32 ", at + 1)) {
      words.push_back(std::stoull(out->substr(at + 7)));
    }
    // A state set is two 32-bit words; any other count is not a usable answer.
    if (words.size() != 2) return std::nullopt;
    // The first word holds the low bits: words 16 and 1 give 16 + 4294967296 = 4294967312, in
    // which bit 4 is set.
    return words[0] | (words[1] << 32);
  }
  // States that could not be read count as unchecked.
  bool checked(const linuxdesk::ObjectRef& o) const {
    auto s = states(o);
    return s && ((*s >> 4) & 1);  // ATSPI_STATE_CHECKED
  }
  std::optional<double> value(const linuxdesk::ObjectRef& o) const {
    // The string after the object path may carry arguments too: here the property's interface and
    // name follow the method.
    auto out = call(o, "org.freedesktop.DBus.Properties.Get string:org.a11y.atspi.Value string:CurrentValue");
    if (!out) return std::nullopt;
    auto at = out->find("double ");
    if (at == std::string::npos) return std::nullopt;
    return std::stod(out->substr(at + 7));
  }

 private:
  // Everything is joined into one shell command. The address is quoted because a D-Bus address can
  // hold semicolons, which the shell would treat as the end of the command.
  std::optional<std::string> call(const linuxdesk::ObjectRef& o, const std::string& method) const {
    return commandOutput("dbus-send --bus='" + address_ + "' --print-reply --dest=" + o.bus + " " + o.path +
                         " " + method + " 2>/dev/null");
  }
  std::string address_;
};

// Gives the bus name and path behind a record, so the reader can ask that object directly with no
// search by role and position. An element of another kind yields an empty reference.
linuxdesk::ObjectRef objectOf(platform::Pid pid, const Json& record) {
  platform::Element e = observe::element(pid, record["id"].get<int64_t>(), std::nullopt);
  const auto* el = e.as<linuxdesk::AtspiElement>();
  return el ? el->object() : linuxdesk::ObjectRef{};
}

TEST_F(AtspiSemanticTest, Gtk4WidgetFactorySwitchScaleAndSpinButton) {
  DbusReader reader;
  // Without the bus there is no independent reading to compare with, so the test is skipped, not
  // failed.
  if (!reader.ok()) GTEST_SKIP() << "no accessibility bus address";
  auto app = start("gtk4-widget-factory");
  ASSERT_TRUE(app);
  const platform::Pid pid = app->pid();
  Json observed = observeApp(pid);
  // Labels that begin with "Page" are left out, since those buttons switch pages: rfind at
  // position 0 gives 0 for "Page 1", which is rejected, and npos for "checkbutton", which is kept.
  Json toggle = firstRecord(observed, [](const Json& r) {
    return r["role"] == "AXCheckBox" && !r.contains("enabled") && offers(r, "toggle") &&
           r.contains("states") && r["states"]["checked"].is_boolean() &&
           r.value("label", "").rfind("Page", 0) != 0;
  });
  ASSERT_FALSE(toggle.is_null());
  const auto toggleObject = objectOf(pid, toggle);
  const bool was = reader.checked(toggleObject);
  Json flipped = semantic(pid, observed, toggle, "toggle");
  EXPECT_EQ(flipped["delivery"], "delivered_verified") << flipped;
  EXPECT_EQ(reader.checked(toggleObject), !was);
  EXPECT_EQ(semantic(pid, observed, toggle, "toggle")["delivery"], "delivered_verified");
  EXPECT_EQ(reader.checked(toggleObject), was);

  for (const char* role : {"AXSlider", "AXIncrementor"}) {
    Json record = firstRecord(observed, [&](const Json& r) {
      return r["role"] == role && !r.contains("enabled") && offers(r, "increment");
    });
    ASSERT_FALSE(record.is_null()) << role;
    const auto object = objectOf(pid, record);
    auto before = reader.value(object);
    ASSERT_TRUE(before) << role;
    Json up = semantic(pid, observed, record, "increment");
    EXPECT_EQ(up["delivery"], "delivered_verified") << role << up;
    auto after = reader.value(object);
    ASSERT_TRUE(after) << role;
    EXPECT_GT(*after, *before) << role;
    EXPECT_EQ(semantic(pid, observed, record, "decrement")["delivery"], "delivered_verified") << role;
    // Reading the same object again shows that the decrement undid the increment, which also
    // leaves the control as it was found.
    EXPECT_DOUBLE_EQ(*reader.value(object), *before) << role;
  }
}

}  // namespace
}  // namespace tamsel::desktoptest
