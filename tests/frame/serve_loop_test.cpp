/*
 * Checks the loop that reads request lines, demands a handshake and writes one reply line per
 * request, and the answer function that wraps a handler's result. The ServeLoop tests feed a whole
 * conversation through in-memory files and look at the exit status and the reply lines. The Answer
 * tests call answer directly, without a handshake, to check which reply keys the frame sets and
 * how it reports delivery and errors.
 */
#include "main/frame/serve_loop.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/reply_writer.h"

namespace tamsel {
namespace {

const std::string SECRET(40, 's');
// Ends with its own newline, so that tests can append the next request directly.
const std::string HELLO = R"({"cmd":"hello","id":0,"secret":")" + SECRET + "\"}\n";
// Has no id, since a line that failed to parse has none to give. It is compared as text, so the
// order of the keys matters.
const std::string BAD_REQUEST_LINE = R"({"error":"BAD_REQUEST","ok":false})";

// The outcome of one run: the value serve returned and the reply lines without their newlines.
struct Served {
  int status = -1;
  std::vector<std::string> lines;
  // Parsing loses digits of very large ids, so tests of exact ids search the raw line instead. An
  // index past the end throws.
  Json reply(size_t i) const { return Json::parse(lines.at(i)); }
};

// A handler that echoes the request, throws on demand, and counts its calls.
Json echoHandler(const Json& request) {
  std::string cmd = request.value("cmd", "");
  if (cmd == "throwFailure")
    throw Failure{request.value("code", "X"), "m", request.value("extra", Json::object())};
  if (cmd == "throwStd") throw std::runtime_error("disk on fire");
  if (cmd == "throwOther") throw 42;
  if (cmd == "badUtf8") return Json{{"text", "caf\xc3"}};
  // The request is const, so operator[] cannot add a missing key: a "reply" request must carry
  // one.
  if (cmd == "reply") return request["reply"];
  return Json{{"echo", request}};
}

// Runs one whole conversation and returns when serve does. The input is complete before serve
// starts, so a run ends at the end of the input or at a refused handshake. Hooks left empty get
// the echo handler and a parent check that never refuses; those a test has set are kept.
Served serveText(const std::string& input, std::optional<std::string> secret = SECRET,
                 ServeHooks hooks = {}) {
  if (!hooks.handle) hooks.handle = echoHandler;
  if (!hooks.parentRefusal) hooks.parentRefusal = [] { return std::optional<std::string>(); };
  int in = ::memfd_create("in", MFD_CLOEXEC);
  int out = ::memfd_create("out", MFD_CLOEXEC);
  // Writing leaves the offset at the end of the file, so it must be set back to 0 before serve
  // reads, or serve would see an empty input.
  EXPECT_TRUE(writeAll(in, input));
  ::lseek(in, 0, SEEK_SET);
  Served run;
  run.status = serve(in, out, secret, hooks);
  off_t size = ::lseek(out, 0, SEEK_END);
  std::string text(static_cast<size_t>(size), '\0');
  // pread takes its own offset, so it does not matter that the seek for the size left the
  // descriptor at the end.
  EXPECT_EQ(::pread(out, text.data(), text.size(), 0), size);
  ::close(in);
  ::close(out);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    EXPECT_NE(nl, std::string::npos) << "reply without newline";
    // EXPECT_NE does not stop the function. Without this break, npos + 1 would wrap to 0 and the
    // loop would start over forever.
    if (nl == std::string::npos) break;
    run.lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return run;
}

TEST(ServeLoopTest, EndOfInputAtStartWritesNothing) {
  Served run = serveText("");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.lines.empty());
}

TEST(ServeLoopTest, BadLinesAnswerBadRequestAndChangeNothing) {
  // The first case is an empty line, which is answered like any other bad line, unlike an empty
  // input, which gets no reply at all. The two long runs of brackets exercise the nesting limit.
  const std::string cases[] = {
      "",
      "[1,2]",
      "7",
      "\"hello\"",
      "not json",
      "{\"cmd\":\"hello\",\"id\":1,\"secret\":\"caf\xc3\"}",
      std::string(1000000, '['),
      std::string(600, '{'),
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.substr(0, 40));
    // Before the handshake: still unauthenticated afterwards, and a hello still works.
    Served before = serveText(bad + "\n{\"cmd\":\"x\",\"id\":1}\n" + HELLO + "{\"cmd\":\"y\",\"id\":2}\n");
    // Four lines in give four lines out, so the bad line neither swallows the next one nor ends
    // the loop.
    ASSERT_EQ(before.lines.size(), 4u);
    EXPECT_EQ(before.lines[0], BAD_REQUEST_LINE);
    EXPECT_EQ(before.reply(1)["error"], "HANDSHAKE_REQUIRED");
    EXPECT_EQ(before.reply(2)["ok"], true);
    EXPECT_EQ(before.reply(3)["echo"]["cmd"], "y");
    // After the handshake: still authenticated.
    Served after = serveText(HELLO + bad + "\n{\"cmd\":\"y\",\"id\":2}\n");
    ASSERT_EQ(after.lines.size(), 3u);
    EXPECT_EQ(after.lines[1], BAD_REQUEST_LINE);
    EXPECT_EQ(after.reply(2)["echo"]["cmd"], "y");
    EXPECT_EQ(after.status, 0);
  }
}

TEST(ServeLoopTest, HugeLineIsServedWhole) {
  // 64 MiB in a field the handler ignores, so the reply stays small while the request line is
  // huge.
  std::string blob(64u << 20, 'a');
  Served run = serveText(HELLO + "{\"cmd\":\"reply\",\"id\":1,\"reply\":{\"n\":1},\"blob\":\"" + blob +
                         "\"}\n{\"cmd\":\"y\",\"id\":2}\n");
  ASSERT_EQ(run.lines.size(), 3u);
  // The handler returned only n; the frame added id and ok.
  EXPECT_EQ(run.reply(1), Json({{"n", 1}, {"id", 1}, {"ok", true}}));
  EXPECT_EQ(run.reply(2)["id"], 2);
}

TEST(ServeLoopTest, LastLineWithoutNewlineIsServed) {
  Served run = serveText(HELLO + "{\"cmd\":\"y\",\"id\":9}");
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.reply(1)["id"], 9);
  EXPECT_EQ(run.status, 0);
}

// Each case sends a hello and then one more command, so the number of reply lines shows whether
// the loop went on.
TEST(ServeLoopTest, Handshake) {
  struct Case {
    const char* name;
    std::optional<std::string> ownSecret;
    std::string hello;
    std::optional<std::string> refusal;
    int status;
    std::string message;  // empty: accepted
  };
  const std::string rightHello = R"({"cmd":"hello","id":"h","secret":")" + SECRET + "\"}";
  // Same length as the right secret, 39 times s and then a t, so a comparison that stopped one
  // byte early would accept it.
  const std::string lastByteWrong =
      R"({"cmd":"hello","id":"h","secret":")" + SECRET.substr(0, SECRET.size() - 1) + "t\"}";
  const Case cases[] = {
      {"accepted", SECRET, rightHello, std::nullopt, 0, ""},
      {"no own secret", std::nullopt, rightHello, std::nullopt, 77, "not started by Tamsel"},
      {"missing secret", SECRET, R"({"cmd":"hello","id":"h"})", std::nullopt, 77, "not started by Tamsel"},
      {"number secret", SECRET, R"({"cmd":"hello","id":"h","secret":5})", std::nullopt, 77,
       "not started by Tamsel"},
      {"wrong secret", SECRET, lastByteWrong, std::nullopt, 77, "not started by Tamsel"},
      {"parent refused", SECRET, rightHello, "started by bash, not Tamsel", 77,
       "started by bash, not Tamsel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be reset for every case, as the hook counts into it by reference and the check below
    // expects at most one call.
    int checks = 0;
    ServeHooks hooks;
    hooks.parentRefusal = [&] {
      ++checks;
      return c.refusal;
    };
    Served run = serveText(c.hello + "\n{\"cmd\":\"y\",\"id\":1}\n", c.ownSecret, hooks);
    EXPECT_EQ(run.status, c.status);
    if (c.message.empty()) {
      ASSERT_EQ(run.lines.size(), 2u);
      // The whole object is compared, so a capability that is added, dropped or renumbered must be
      // changed here too.
      EXPECT_EQ(run.reply(0), Json({{"id", "h"},
                                    {"ok", true},
                                    {"capabilities",
                                     {{"targetBinding", 1},
                                      {"delivery", 1},
                                      {"semanticActions", 1},
                                      {"surfaces", 1},
                                      {"windowObserve", 1},
                                      {"skeleton", 1},
                                      {"until", 1},
                                      {"menuShortcuts", 1},
                                      {"statusItem", 1},
                                      {"insertText", 1}}}}));
    } else {
      ASSERT_EQ(run.lines.size(), 1u);  // nothing is read after a refusal
      EXPECT_EQ(run.reply(0),
                Json({{"id", "h"}, {"ok", false}, {"error", "HANDSHAKE_FAILED"}, {"message", c.message}}));
    }
    // The parent is checked only for a matching secret.
    EXPECT_EQ(checks, c.ownSecret && c.hello == rightHello ? 1 : 0);
  }
}

TEST(ServeLoopTest, CommandsBeforeTheHandshakeAreRefused) {
  // Refusing a command is milder than refusing a hello: the loop goes on, all three lines get a
  // reply and the status is 0, not 77. That holds here even though the helper has no secret of its
  // own.
  Served run = serveText(R"({"cmd":"observe","id":7})"
                         "\n"
                         R"({"id":8})"
                         "\n"
                         R"({"cmd":5})"
                         "\n",
                         std::nullopt);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.reply(0), Json({{"id", 7},
                                {"ok", false},
                                {"error", "HANDSHAKE_REQUIRED"},
                                {"message", "this helper answers only the Tamsel process that started it"}}));
  EXPECT_EQ(run.reply(1)["id"], 8);
  // A request without an id is answered with a null id rather than with none.
  EXPECT_EQ(run.reply(2)["id"], nullptr);
  EXPECT_EQ(run.status, 0);
}

TEST(ServeLoopTest, SecondHelloIsAnUnknownCommand) {
  ServeHooks hooks;
  hooks.handle = handle;  // the real command table
  // Once the handshake is done, hello has no special meaning and goes to the command table, which
  // does not know it. "Observe" shows that command names are matched by case.
  Served run = serveText(HELLO + HELLO + "{\"cmd\":\"Observe\",\"id\":3}\n", SECRET, hooks);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.reply(1),
            Json({{"id", 0}, {"ok", false}, {"error", "UNKNOWN_COMMAND"}, {"message", "hello"}}));
  EXPECT_EQ(run.reply(2)["message"], "Observe");
}

TEST(ServeLoopTest, UnencodableReplyBecomesTheFixedLine) {
  Served run = serveText(HELLO + "{\"cmd\":\"badUtf8\",\"id\":1}\n{\"cmd\":\"y\",\"id\":2}\n");
  ASSERT_EQ(run.lines.size(), 3u);
  // Compared as raw text because this fixed line does not have its keys in sorted order, and it
  // carries no id.
  EXPECT_EQ(run.lines[1], R"({"ok":false,"error":"ENCODE_FAILED"})");
  EXPECT_EQ(run.reply(2)["id"], 2);
}

TEST(ServeLoopTest, IdIsEchoedExactlyAsSent) {
  // Most of these would change if they went through a double or were written out again from their
  // parsed form.
  for (const char* id : {"18446744073709551616", "-123456789012345678901234567890", "1e400",
                         "0.1000000000000000000001", "{\"a\":18446744073709551616}", "\"\\u00e9\""}) {
    SCOPED_TRACE(id);
    std::string idText(id);
    Served run =
        serveText("{\"cmd\":\"x\",\"id\":" + idText + "}\n" + HELLO + "{\"cmd\":\"y\",\"id\":" + idText +
                  "}\n{\"cmd\":\"throwFailure\",\"id\":" + idText + "}\n");
    ASSERT_EQ(run.lines.size(), 4u);
    // Covers a refusal before the handshake, a success and a failure. Index 1 is the reply to
    // HELLO, whose id is 0.
    for (size_t i : {0, 2, 3}) {
      // Relies on the sorted keys of a reply: echo or error comes before id, and message or ok
      // after it. The echoed request also holds an id, but there a closing brace follows it, so
      // the final comma keeps the search on the reply's own id.
      EXPECT_NE(run.lines[i].find(",\"id\":" + idText + ","), std::string::npos) << run.lines[i];
    }
  }
}

TEST(AnswerTest, EchoesAnyId) {
  for (const char* id : {"null", "7", "\"abc\"", "{\"a\":[1,2]}", "[1]", "2.5", "true"}) {
    Json req = {{"cmd", "y"}, {"id", Json::parse(id)}};
    EXPECT_EQ(answer(req, echoHandler)["id"], Json::parse(id)) << id;
  }
  EXPECT_EQ(answer({{"cmd", "y"}}, echoHandler)["id"], nullptr);
}

TEST(AnswerTest, FrameKeysWinButDeliveryIsKept) {
  // The handler's id 9 and ok false are overwritten by the frame, while its delivery passes
  // through.
  Json ok = answer({{"cmd", "reply"}, {"id", 1}, {"reply", {{"id", 9}, {"ok", false}, {"delivery", "x"}}}},
                   echoHandler);
  EXPECT_EQ(ok, Json({{"id", 1}, {"ok", true}, {"delivery", "x"}}));
  Json failed = answer({{"cmd", "throwFailure"},
                        {"id", 2},
                        {"code", "C"},
                        {"extra", {{"ok", true}, {"id", 5}, {"error", "E"}, {"message", "M"}, {"k", 1}}}},
                       echoHandler);
  // Of the failure's extra keys only k survives, since the frame's ok, id, error and message
  // replace the others of the same name.
  EXPECT_EQ(failed, Json({{"id", 2}, {"ok", false}, {"error", "C"}, {"message", "m"}, {"k", 1}}));
  // A reply that is no map is served as an empty one.
  EXPECT_EQ(answer({{"cmd", "reply"}, {"id", 3}, {"reply", 5}}, echoHandler),
            Json({{"id", 3}, {"ok", true}}));
}

TEST(AnswerTest, DeliveryClass) {
  struct Case {
    const char* name;
    Json request;
    std::optional<std::string> delivery;  // none: no "delivery" key
  };
  auto failing = [](const char* cmd, const char* code, Json extra = Json::object()) {
    // "as" carries the command that the frame should see, while "cmd" stays throwFailure so that
    // echoHandler knows to throw.
    return Json{{"cmd", "throwFailure"}, {"as", cmd}, {"code", code}, {"extra", extra}};
  };
  // A delivery given by the handler or by the failure's extra comes first. Otherwise a mutating
  // command gets delivered_unverified on success, and on failure not_delivered or uncertain
  // depending on the code. Other commands get no delivery key on success or on a Failure, but
  // not_delivered for any other exception.
  const Case cases[] = {
      {"mutating success", {{"cmd", "press"}}, "delivered_unverified"},
      {"other success", {{"cmd", "observe"}}, std::nullopt},
      {"handler's own",
       {{"cmd", "reply"}, {"reply", {{"delivery", "delivered_verified"}}}},
       "delivered_verified"},
      {"mutating not-delivered code", failing("press", "ELEMENT_GONE"), "not_delivered"},
      {"mutating other code", failing("key", "EVENT_FAILED"), "uncertain"},
      {"other command, code", failing("observe", "EVENT_FAILED"), std::nullopt},
      {"forced on other command", failing("observe", "X", {{"delivery", "not_delivered"}}), "not_delivered"},
      {"forced on mutating", failing("press", "ELEMENT_GONE", {{"delivery", "uncertain"}}), "uncertain"},
      {"std error, other", {{"cmd", "throwStd"}}, "not_delivered"},
      {"non-std error, other", {{"cmd", "throwOther"}}, "not_delivered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json req = c.request;
    // "as" names the command the frame sees; the handler still runs by "cmd".
    auto handler = [&](const Json&) { return echoHandler(c.request); };
    if (req.contains("as")) req["cmd"] = req["as"];
    Json r = answer(req, handler);
    if (c.delivery) {
      // A missing key reads as "", which equals none of the expected classes, so it fails here
      // too.
      EXPECT_EQ(r.value("delivery", ""), *c.delivery);
    } else {
      EXPECT_FALSE(r.contains("delivery")) << r.dump();
    }
  }
}

TEST(AnswerTest, OtherErrorsAreFailed) {
  auto throwing = [](const Json&) -> Json { throw std::runtime_error("disk on fire"); };
  // An exception that is not a Failure gets the code FAILED with its own text as the message. As
  // click is a mutating command, its delivery is uncertain.
  EXPECT_EQ(answer({{"cmd", "click"}, {"id", 1}}, throwing), Json({{"id", 1},
                                                                   {"ok", false},
                                                                   {"error", "FAILED"},
                                                                   {"message", "disk on fire"},
                                                                   {"delivery", "uncertain"}}));
  // A thrown int carries no text, so a fixed message takes its place.
  EXPECT_EQ(answer({{"cmd", "y"}}, [](const Json&) -> Json { throw 1; })["message"], "unknown error");
}

}  // namespace
}  // namespace tamsel
