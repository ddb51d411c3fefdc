// The settings dialog scene: every verb, on ids from a real observation.

#include <gtest/gtest.h>

#include "tests/semantic/semantic_kit.h"

namespace tamsel::semantic {
namespace {

using namespace tamsel::testing;

// Plays a client's part on one settings dialog: load the scene, observe it once, then send verbs
// using the ids from that observation. record() finds an element by label and act() turns it into
// a request, so the tests name controls as a user sees them. The observation is taken before each
// test and not refreshed, so its ids have to stay valid while the verbs change the dialog.
constexpr platform::Pid kPreferences = 510;

class SettingsSceneTest : public SemanticTest {
 protected:
  void SetUp() override {
    loadFile("settings_dialog_actions.json");
    observed_ = handle({{"cmd", "observe"}, {"pid", kPreferences}});
  }

  // Returns the first record with that label. If there is none the test is marked as failed but
  // goes on with a null, since FAIL() cannot be used in a function that returns a value.
  Json record(const std::string& label) {
    for (const Json& r : observed_["elements"]) {
      if (r.value("label", std::string()) == label) return r;
    }
    ADD_FAILURE() << "no record labelled " << label;
    return nullptr;
  }

  Outcome act(const std::string& verb, const std::string& label, Json extra = Json::object()) {
    // Sends the observationId along with the element id, which ties the id to the observation it
    // came from.
    Json request{{"cmd", "semantic"},
                 {"pid", kPreferences},
                 {"element", record(label)["id"]},
                 {"observationId", observed_["observationId"]},
                 {"verb", verb}};
    // An extra written as {} in the table below is a null Json, not an empty object, and update()
    // throws on a null; hence the test before merging.
    if (extra.is_object()) request.update(extra);
    return run(request);
  }

  Json observed_;
};

TEST_F(SettingsSceneTest, ObservationListsTheVerbsTheCommandCarriesOut) {
  struct Case {
    const char* label;
    std::vector<std::string> verbs;
  };
  // The lists are compared in order and in full. "Dark" is a radio button, so uncheck must be
  // missing from its verbs.
  const Case cases[] = {
      {"Launch at login", {"check", "toggle", "uncheck"}},
      {"Dark", {"check", "toggle"}},
      {"Language", {"select"}},
      {"Accounts", {"select"}},
      {"Advanced", {"expand", "collapse"}},
      {"Font size", {"increment", "decrement"}},
      {"More", {"show_menu"}},
  };
  for (const auto& c : cases) EXPECT_EQ(record(c.label)["semantic"], Json(c.verbs)) << c.label;
}

TEST_F(SettingsSceneTest, EveryVerbOnTheDialog) {
  struct Case {
    const char* verb;
    const char* label;
    Json extra;
    const char* delivery;
    const char* code;
  };
  // The rows run in sequence on one desktop. Several selects on "Language" fail after opening its
  // list, and the next one works only if that list was closed again. "francais" finds nothing
  // because accents count, while "FRANÇAIS" differs from the option by case alone.
  const Case cases[] = {
      {"check", "Launch at login", {}, "delivered_verified", ""},
      {"check", "Sync settings", {}, "delivered_verified", ""},  // its state arrives 0.4 s late
      {"uncheck", "Send usage data", {{"budgetMs", 300}}, "uncertain", "STATE_NOT_REACHED"},
      {"check", "Dark", {}, "delivered_verified", ""},
      {"uncheck", "Light", {}, "not_delivered", "NOT_SUPPORTED"},
      {"select", "Language", {{"value", "francais"}}, "not_delivered", "OPTION_NOT_FOUND"},
      {"select", "Language", {{"value", "FRANÇAIS"}}, "delivered_verified", ""},
      {"select", "Language", {{"value", "Klingon"}}, "not_delivered", "ELEMENT_DISABLED"},
      {"select", "Language", {{"value", "Deutsch"}}, "not_delivered", "AMBIGUOUS_OPTION"},
      {"select", "City", {{"value", "Bergen"}}, "delivered_verified", ""},
      {"select", "Accounts", {{"value", "home@example.org"}}, "delivered_verified", ""},
      {"expand", "Advanced", {}, "delivered_verified", ""},
      {"increment", "Font size", {}, "delivered_verified", ""},
      {"show_menu", "More", {}, "delivered_verified", ""},
      {"scroll_to", "Signed out", {}, "delivered_verified", ""},
      {"scroll_to", "Started", {}, "delivered_verified", ""},
  };
  for (const auto& c : cases) {
    Outcome o = act(c.verb, c.label, c.extra);
    EXPECT_EQ(o.code(), c.code) << c.verb << " " << c.label << ": " << o.message();
    EXPECT_EQ(o.delivery(), c.delivery) << c.verb << " " << c.label;
  }
  // The control shows the option's own spelling, not the capitals that were sent, and the two
  // refused selects that followed left it alone.
  EXPECT_EQ(desktop().attribute("language", "AXValue"), platform::Value("Français"));
  EXPECT_EQ(desktop().attribute("row-home", "AXSelected"), platform::Value(true));
  EXPECT_EQ(desktop().attribute("font-size", "AXValue"), platform::Value(int64_t{13}));
}

TEST_F(SettingsSceneTest, ScrollElementAndMenuShortcuts) {
  // Gives no observationId, unlike act(), so the id is looked up without naming an observation.
  // The reply's action tells that the scroll bar was used.
  Json scrolled =
      run({{"cmd", "scrollElement"}, {"pid", kPreferences}, {"element", record("Started")["id"]}, {"dy", -1}})
          .reply;
  EXPECT_EQ(scrolled, (Json{{"action", "scrollBar"}, {"delivery", "delivered_verified"}}));
  // Calls handle() directly, so a failure would leave the test as an exception instead of being
  // caught by run(). The capital "S" still finds the command, and the path runs from the menu's
  // title down to the item.
  Json save = handle({{"cmd", "menuForKeys"}, {"pid", kPreferences}, {"keys", {"cmd", "S"}}});
  EXPECT_EQ(save, (Json{{"items", {{{"title", "Save"}, {"path", {"File", "Save"}}}}}}));
  Json reload = handle({{"cmd", "menuForKeys"}, {"pid", kPreferences}, {"keys", {"fn", "f5"}}});
  EXPECT_EQ(reload["items"][0]["title"], "Reload");
}

}  // namespace
}  // namespace tamsel::semantic
