// The helper's commands offered as MCP tools: names, descriptions and the
// JSON Schemas of their arguments, taken from the protocol reference.
#include "tools/mcp/tool_table.h"

#include <utility>

namespace tamsel::mcp {
namespace {

// Builds a table of tool records once and serves two uses from it: the list a client sees and the
// lookup of one tool by name. Small functions return JSON Schema fragments, which buildTable()
// combines through object() with the keys each tool requires. A tool's acting flag shapes the
// hints in the listing and also decides, in callTool(), whether a failure carries a delivery. The
// schemas are only advertised: nothing here checks arguments against them.
Json integer(const std::string& description) { return {{"type", "integer"}, {"description", description}}; }
Json number(const std::string& description) { return {{"type", "number"}, {"description", description}}; }
Json string(const std::string& description) { return {{"type", "string"}, {"description", description}}; }
Json boolean(const std::string& description) { return {{"type", "boolean"}, {"description", description}}; }
Json strings(const std::string& description) {
  // The JSON library reads a brace list as an object when each entry is a pair that starts with a
  // string, and as an array otherwise. The double braces therefore make items the object {"type":
  // "string"}.
  return {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", description}};
}

// The limits are those of a signed 32-bit number, so zero and negative values also fit the schema.
// The other integers here carry their ranges in the description at most.
Json pid() {
  return {{"type", "integer"},
          {"minimum", -2147483648LL},
          {"maximum", 2147483647LL},
          {"description", "the application's process id (from apps)"}};
}
Json element() { return integer("an element id of the latest observation of this application"); }
// Offered beside element() wherever that is used, but no required list names it, so a caller may
// send an element id alone.
Json observationId() {
  return integer("the observation the element id comes from; an older one is refused (STALE_OBSERVATION)");
}
// Picks a window directly. Tools that take a targetToken use boundWindowId() under the same key
// "windowId", with another meaning.
Json windowId() { return integer("a window number (from windows or observe)"); }
// Each tool that offers this also offers boundWindowId(), since a binding answers both values.
// scroll and scrollElement offer neither.
Json targetToken() {
  return string("a token from elementTarget or target: act only if the target is still the same element, once");
}
Json boundWindowId() { return integer("with targetToken: the windowId the binding answered"); }
Json windowTitle() { return string("the first window whose title contains this text"); }
// type and key offer this together with activate(); click and scroll offer it without.
Json restoreFront() { return boolean("give the front back to the user's application afterwards"); }
Json activate() { return boolean("bring the application to the front first (and leave it there)"); }
// Returns the whole array schema, not just its text. One array is one combination, such as ["cmd",
// "shift", "s"], and not a series of key presses.
Json keysDescription() {
  return strings(
      "one key with modifiers, any case: modifiers cmd/command, shift, alt/option, ctrl/control, fn; keys a-z, "
      "0-9, US punctuation, return/enter, tab, space, delete/backspace, forwarddelete, escape/esc, home, end, "
      "pageup, pagedown, left, right, up, down, f1-f5 (on Linux cmd is Control)");
}
Json frontWatchMs() {
  return integer("how long to watch whether the target took the front (default 100, 0 switches it off)");
}

// An object schema whose properties are `props` and whose required keys are `required`.
Json object(Json props, std::vector<std::string> required = {}) {
  Json schema = {{"type", "object"}, {"properties", std::move(props)}};
  // An empty list leaves the key out, as for apps; {"pid"} becomes "required": ["pid"].
  if (!required.empty()) schema["required"] = required;
  return schema;
}

// Used by observe alone. The ranges and defaults stand in the descriptions and not in schema
// keywords, so a client that validates by schema lets a timeoutMs of 70000 through. No key is
// required.
Json untilSchema() {
  return {{"type", "object"},
          {"description", "observe again until a record condition holds"},
          {"properties",
           {{"timeoutMs", integer("0-60000, default 5000; 0 observes once")},
            {"intervalMs", integer("20-5000, default 200")},
            {"text", string("a record's label or value contains it, ignoring case")},
            {"role", string("a record's role equals it (\"button\" means \"AXButton\")")},
            {"label", string("a record's label contains it, ignoring case")},
            {"gone", boolean("wait until no record matches")}}}};
}

// The order of the add() calls is the order of the listing and of the search in findTool(). Names
// must be unique: a second entry with the same name would be listed but not found.
std::vector<ToolSpec> buildTable() {
  std::vector<ToolSpec> t;
  auto add = [&](std::string name, std::string title, std::string description, Json schema, bool acting) {
    // The braces fill ToolSpec by position, so this order has to follow its declaration.
    t.push_back({std::move(name), std::move(title), std::move(description), std::move(schema), acting});
  };
  // The explicit empty object gives "properties": {}; bare braces would make a JSON null instead.
  add("apps", "Running applications",
      "List the running applications with a normal user interface (pid, name, bundleId, path, active) and the "
      "front application.",
      object(Json::object()), false);
  // The windowId values listed here are what capture, observe and settle take to choose a window.
  add("windows", "Windows of an application",
      "List an application's ordinary windows, front to back: windowId, title, frame, onScreen.",
      object({{"pid", pid()}}, {"pid"}), false);
  // Takes no pid, because the applications it looks for need not be running.
  add("discover", "Find installed applications",
      "Find installed applications whose names match a query (1-256 characters), so that one that is not "
      "running can be offered or started.",
      object({{"query", string("the name to look for")}}, {"query"}), false);
  // callTool() knows this tool by name: it fills in "path" when the caller gives none and adds the
  // picture to the result. Renaming it here alone would break both. The path is optional for the
  // client, yet the request sent to the helper always has one.
  add("capture", "Capture a window",
      "Capture one window as a PNG image. Answers the image and its size in pixels, scale and frame.",
      object({{"windowId", windowId()},
              {"path", string("also keep the PNG at this path (the server's working directory counts)")}},
             {"windowId"}),
      false);
  // The element ids that press, setText, semantic, scrollElement and elementTarget take come from
  // here, so this call goes before them, and a repeated call for the same application makes the
  // earlier ids stale. Only pid is required; the nested rootElement object requires its own
  // element key.
  add("observe", "Observe an application",
      "Turn an application's window (with its open menus and dialogs and the menu bar), its status item, or one "
      "cut element of the latest observation into numbered element records (id, role, label, value, frame, "
      "states, actions, semantic verbs). Ids are valid until the next observation of the same application.",
      object({{"pid", pid()},
              {"windowId", integer("the window with this number; wins over windowTitle")},
              {"windowTitle", windowTitle()},
              {"maxElements", integer("1-2000, default 400: the walk stops after this many records")},
              {"depth", integer("1-3: how many levels below the window are expanded (default: no limit)")},
              {"budgetMs", integer("time for the whole walk, at most 60000, default 10000")},
              {"readTimeoutMs", integer("the longest one read may wait, at most 10000, default 1500")},
              {"rootElement",
               {{"type", "object"},
                {"description", "drill into one element of the latest observation"},
                {"properties", {{"element", element()}, {"observationId", observationId()}}},
                {"required", {"element"}}}},
              {"surface", {{"type", "string"}, {"enum", {"status-item"}}, {"description", "observe the status item"}}},
              {"until", untilSchema()}},
             {"pid"}),
      false);
  // Described as answering a count and no element ids, so acting on a match still takes an
  // observe.
  add("find", "Find text",
      "Count the elements of an application's windows whose value, title or description contains the text "
      "(case-sensitive), leaving out password fields and the focused text field.",
      object({{"pid", pid()}, {"text", string("the text to look for")}}, {"pid", "text"}), false);
  // With the defaults of 800 and 80 ms, ten intervals fit into the budget.
  add("settle", "Wait until a window settles",
      "Wait until the window stops changing (two equal fingerprints one interval apart) or the budget runs out.",
      object({{"pid", pid()},
              {"windowId", windowId()},
              {"budgetMs", integer("0-10000, default 800")},
              {"intervalMs", integer("10-1000, default 80")}},
             {"pid"}),
      false);
  // Here windowId states which window the caller expects, while the acting tools take the windowId
  // this call answers. Binding counts as not acting, so a lost reply carries no delivery.
  add("elementTarget", "Bind an element",
      "Bind an element of the latest observation: answers a targetToken and windowId; an acting tool given them "
      "acts only if the target is still the same element in the same window with the same facts (120 s, once).",
      object({{"pid", pid()},
              {"element", element()},
              {"observationId", observationId()},
              {"windowId", integer("the window the caller expects the element in")},
              {"includeContext", boolean("also bind the text of the form around it")}},
             {"pid", "element"}),
      false);
  // x and y are both optional because leaving out the point means the focused element. The schema
  // does not tie the two together, so it also admits one without the other.
  add("target", "Bind a point or the focused element",
      "Bind the element at a screen point (promoted to the control that holds it), or the focused element "
      "without a point; answers a targetToken and windowId as elementTarget does.",
      object({{"pid", pid()},
              {"x", number("screen points from the left")},
              {"y", number("screen points from the top")},
              {"windowId", integer("the window the caller expects")},
              {"includeContext", boolean("also bind the text of the form around it")}},
             {"pid"}),
      false);
  // The element id stays required even when a targetToken is given; the token adds a condition and
  // does not replace the id.
  add("press", "Press an element",
      "Press an element of the latest observation (AXPress, AXConfirm, AXPick or AXShowMenu, else select, else "
      "focus), in the background.",
      object({{"pid", pid()},
              {"element", element()},
              {"observationId", observationId()},
              {"targetToken", targetToken()},
              {"windowId", boundWindowId()},
              {"frontWatchMs", frontWatchMs()},
              {"activate", activate()}},
             {"pid", "element"}),
      true);
  // Unlike type, this addresses its field by element id and does not depend on where the focus is.
  add("setText", "Set a field's text",
      "Set the text of an element of the latest observation (its value; typed when the field refuses the value).",
      object({{"pid", pid()},
              {"element", element()},
              {"observationId", observationId()},
              {"text", string("the new text")},
              {"targetToken", targetToken()},
              {"windowId", boundWindowId()},
              {"frontWatchMs", frontWatchMs()},
              {"activate", activate()}},
             {"pid", "element", "text"}),
      true);
  // Has no element key, since the text goes to whatever holds the focus. A token for it can come
  // from target called without a point, which binds the focused element.
  add("type", "Type text",
      "Type text into the application's focused element: inserted at the selection and read back where it can "
      "be, otherwise key events to that application alone.",
      object({{"pid", pid()},
              {"text", string("the text")},
              {"insert", boolean("insert at the selection where possible (default true)")},
              {"activate", activate()},
              {"restoreFront", restoreFront()},
              {"windowTitle", windowTitle()},
              {"targetToken", targetToken()},
              {"windowId", boundWindowId()},
              {"frontWatchMs", frontWatchMs()}},
             {"pid", "text"}),
      true);
  // Takes the same options as type except insert, which has no meaning for a key.
  add("key", "Press a key",
      "Send one key with modifiers to the application's focused element.",
      object({{"pid", pid()},
              {"keys", keysDescription()},
              {"activate", activate()},
              {"restoreFront", restoreFront()},
              {"windowTitle", windowTitle()},
              {"targetToken", targetToken()},
              {"windowId", boundWindowId()},
              {"frontWatchMs", frontWatchMs()}},
             {"pid", "keys"}),
      true);
  // The click itself brings the application to the front, so there is no activate option;
  // restoreFront is the one that gives the front back.
  add("click", "Click at a point",
      "Click at a screen point over the application's own window (brings it to the front; the pointer is put "
      "back). Prefer press on an element.",
      object({{"pid", pid()},
              {"x", number("screen points from the left")},
              {"y", number("screen points from the top")},
              {"button", {{"type", "string"}, {"enum", {"left", "right"}}, {"description", "default left"}}},
              {"count", integer("1-3, default 1")},
              {"restoreFront", restoreFront()},
              {"windowTitle", windowTitle()},
              {"targetToken", targetToken()},
              {"windowId", boundWindowId()}},
             {"pid", "x", "y"}),
      true);
  // The default dy of -3 moves the content up by three lines. With no token to bind the target,
  // the point alone, with an optional windowTitle, says where the wheel turns.
  add("scroll", "Scroll at a point",
      "Turn the wheel once at a screen point over the application's own window. Prefer scrollElement.",
      object({{"pid", pid()},
              {"x", number("screen points from the left")},
              {"y", number("screen points from the top")},
              {"dy", integer("lines, default -3; negative moves the content up")},
              {"restoreFront", restoreFront()},
              {"windowTitle", windowTitle()}},
             {"pid", "x", "y"}),
      true);
  // The enum lists the verbs for all kinds of elements, and the record of an element tells which
  // of them it takes. value is meant for select only, and the schema does not demand it there. The
  // acting flag covers the whole tool, so scroll_to and show_menu count as acting as well.
  add("semantic", "Semantic action on an element",
      "Check, uncheck, toggle, expand, collapse, select an option, scroll into view, show a menu, increment or "
      "decrement an element of the latest observation, and read the new state back.",
      object({{"pid", pid()},
              {"element", element()},
              {"observationId", observationId()},
              {"verb",
               {{"type", "string"},
                {"enum",
                 {"check", "uncheck", "toggle", "expand", "collapse", "select", "scroll_to", "show_menu", "increment",
                  "decrement"}},
                {"description", "the verb (the record's \"semantic\" lists those it takes)"}}},
              {"value", string("the option's label, for select")},
              {"budgetMs", integer("100-10000, default 1500")},
              {"intervalMs", integer("10-500, default 40")},
              {"targetToken", targetToken()},
              {"windowId", boundWindowId()},
              {"frontWatchMs", frontWatchMs()},
              {"activate", activate()}},
             {"pid", "element", "verb"}),
      true);
  // Takes neither token nor window, so observationId is the one key that can tell a stale element
  // id from a current one.
  add("scrollElement", "Scroll an element",
      "Scroll a scroll area (or the one an element is in) of the latest observation by steps.",
      object({{"pid", pid()},
              {"element", element()},
              {"observationId", observationId()},
              {"dy", integer("steps, default -3; negative scrolls down")},
              {"frontWatchMs", frontWatchMs()},
              {"activate", activate()}},
             {"pid", "element"}),
      true);
  // Shares the key list format with key, so a combination can be looked up here before it is sent
  // there.
  add("menuForKeys", "Find a menu item by shortcut",
      "Find up to five menu-bar items whose keyboard shortcut is exactly the combination; nothing is opened.",
      object({{"pid", pid()}, {"keys", keysDescription()}}, {"pid", "keys"}), false);
  // Not marked as acting although it changes the front: a lost reply then carries no delivery, and
  // toolListJson() has to exclude it from the read-only tools by name.
  add("activate", "Bring an application to the front",
      "Bring the application (and the window whose title contains windowTitle) to the front.",
      object({{"pid", pid()}, {"windowTitle", windowTitle()}}, {"pid"}), false);
  // A tool of its own beside the restoreFront option of type, key, click and scroll. Requiring
  // from keeps it from taking the front away from an application the user has switched to since.
  add("restoreFront", "Give the front back",
      "Bring the application pid back to the front, only if from still holds it.",
      object({{"pid", pid()}, {"from", {{"type", "integer"}, {"description", "the pid expected in front"}}}},
             {"pid", "from"}),
      false);
  return t;
}

}  // namespace

const std::vector<ToolSpec>& toolTable() {
  // Built at the first call and kept until the program ends, so the pointers findTool() returns
  // into it stay valid.
  static const std::vector<ToolSpec> TABLE = buildTable();
  return TABLE;
}

const ToolSpec* findTool(const std::string& name) {
  for (const auto& tool : toolTable()) {
    // The match is exact, including case: "settext" does not find setText, and callTool() answers
    // the null pointer with "Unknown tool".
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

Json toolListJson() {
  Json tools = Json::array();
  for (const auto& tool : toolTable()) {
    Json entry = {{"name", tool.name},
                  {"title", tool.title},
                  {"description", tool.description},
                  {"inputSchema", tool.inputSchema}};
    // Bringing an application to the front changes the user's desktop too.
    bool readOnly = !tool.acting && tool.name != "activate" && tool.name != "restoreFront";
    entry["annotations"] = {{"readOnlyHint", readOnly}, {"openWorldHint", false}};
    // So observe is listed as read-only, press as not read-only and destructive, and activate as
    // not read-only with no destructive hint.
    if (tool.acting) entry["annotations"]["destructiveHint"] = true;
    tools.push_back(std::move(entry));
  }
  return tools;
}

}  // namespace tamsel::mcp
