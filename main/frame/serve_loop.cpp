/*
 * Runs the request loop, handling one line at a time. serve lets nothing but "hello" through until
 * one brings the right secret and the parent check passes; from then on answer calls the handler
 * and turns its result or exception into a reply. The raw id text travels beside the parsed
 * request so that writeReply can echo it as sent. An unusable line costs only a BAD_REQUEST reply,
 * while a refused hello ends the loop.
 */
#include "main/frame/serve_loop.h"

#include <malloc.h>

#include <exception>

#include "main/ax/deadline.h"
#include "main/frame/capabilities.h"
#include "main/frame/dispatch.h"
#include "main/frame/failure.h"
#include "main/frame/handshake.h"
#include "main/frame/line_reader.h"
#include "main/frame/parent_check.h"
#include "main/frame/reply_writer.h"
#include "main/frame/request_fields.h"
#include "main/frame/request_line.h"
#include "main/frame/unanswered_calls.h"

namespace tamsel {
namespace {

// Carries no "id", since none could be read from the line.
const Json BAD_REQUEST_REPLY = {{"ok", false}, {"error", "BAD_REQUEST"}};

// A line this long leaves enough freed memory behind to give it back.
constexpr size_t HUGE_LINE_BYTES = size_t{1} << 20;

Json errorReply(const Json& id, const std::string& code, const std::string& message) {
  return {{"id", id}, {"ok", false}, {"error", code}, {"message", message}};
}

// For errors that are not a Failure: without a code to judge by, a mutating command may have taken
// effect. "delivery" is set here even for commands that change nothing.
Json failedReply(const Json& id, const std::string& message, bool mutating) {
  Json r = errorReply(id, "FAILED", message);
  r["delivery"] = mutating ? "uncertain" : "not_delivered";
  return r;
}

}  // namespace

Json answer(const Json& request, const std::function<Json(const Json&)>& handle) {
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  bool mutating = MUTATING_COMMANDS.count(stringField(request, "cmd")) > 0;
  ax::resetRequestReads();  // what one request met never slows the next
  try {
    Json r = handle(request);
    // A handler can return normally although its change went unanswered. Throwing inside the try
    // hands this to the Failure branch below, which builds the reply.
    if (auto f = unansweredFailure(std::nullopt, mutating)) throw *f;
    if (!r.is_object()) r = Json::object();
    r["id"] = id;
    r["ok"] = true;
    if (mutating && !r.contains("delivery")) r["delivery"] = "delivered_unverified";
    return r;
  } catch (const Failure& thrown) {
    const std::optional<Failure> unanswered = unansweredFailure(thrown, mutating);
    const Failure& f = unanswered ? *unanswered : thrown;
    // The extra fields go in first so that the frame's keys overwrite any of the same name; a
    // "delivery" among them is kept.
    Json r = f.extra.is_object() ? f.extra : Json::object();
    r["id"] = id;
    r["ok"] = false;
    r["error"] = f.code;
    r["message"] = f.message;
    if (mutating && !r.contains("delivery")) r["delivery"] = deliveryFor(f.code);
    return r;
  } catch (const std::exception& e) {
    return failedReply(id, e.what(), mutating);
  } catch (...) {
    return failedReply(id, "unknown error", mutating);
  }
}

int serve(int inFd, int outFd, const std::optional<std::string>& secret, ServeHooks hooks) {
  if (!hooks.handle) hooks.handle = handle;
  // This default compares nothing with the start; a caller that has a ParentRecord must supply its
  // own hook.
  if (!hooks.parentRefusal) hooks.parentRefusal = [] { return parentRefusal(); };
  LineReader reader(inFd);
  bool authenticated = false;
  std::string line;
  for (;;) {
    auto got = reader.next(&line);
    if (got == LineReader::Result::End) return 0;
    std::optional<RequestLine> parsed;
    if (got == LineReader::Result::Line) parsed = parseRequestLine(line);
    // Taken before clear(), which empties the line but need not shrink its capacity.
    bool huge = line.capacity() > HUGE_LINE_BYTES || got == LineReader::Result::TooLong;
    line.clear();
    if (huge) {
      line.shrink_to_fit();  // a huge line should not stay resident
      reader.releaseMemory();
    }
    if (!parsed) {
      if (huge) ::malloc_trim(0);
      writeReply(outFd, BAD_REQUEST_REPLY);
      continue;
    }
    std::string idText = std::move(parsed->idText);
    if (authenticated) {
      Json reply = answer(parsed->request, hooks.handle);
      // Frees the parsed request before malloc_trim, so that its memory can go back to the system
      // as well.
      parsed.reset();
      if (huge) ::malloc_trim(0);
      writeReply(outFd, std::move(reply), idText);
      continue;
    }
    const Json& request = parsed->request;
    Json id = request.contains("id") ? request["id"] : Json(nullptr);
    auto cmd = optionalStringField(request, "cmd");
    // A missing or non-string "cmd" also differs from "hello"; the loop goes on, so the caller may
    // still send one.
    if (cmd != "hello") {
      writeReply(
          outFd,
          errorReply(id, "HANDSHAKE_REQUIRED", "this helper answers only the Tamsel process that started it"),
          idText);
      continue;
    }
    auto given = optionalStringField(request, "secret");
    // Without a secret from start-up every hello is refused.
    if (!secret || !given || !sameSecret(*given, *secret)) {
      writeReply(outFd, errorReply(id, "HANDSHAKE_FAILED", "not started by Tamsel"), idText);
      return EXIT_HANDSHAKE_REFUSED;
    }
    if (auto refusal = hooks.parentRefusal()) {
      writeReply(outFd, errorReply(id, "HANDSHAKE_FAILED", *refusal), idText);
      return EXIT_HANDSHAKE_REFUSED;
    }
    writeReply(outFd, {{"id", id}, {"ok", true}, {"capabilities", HELPER_CAPABILITIES}}, idText);
    // Never set back: a later "hello" goes to the handler like other requests.
    authenticated = true;
  }
}

}  // namespace tamsel
