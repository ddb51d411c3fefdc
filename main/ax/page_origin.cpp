/*
 * Finds the web origin an accessibility element belongs to. pageOriginOf climbs through the
 * parents, pageOrigin reads one element's address, parseUrl splits it and originOf joins scheme,
 * host and port again. A step that finds nothing usable returns none, so a web area without a
 * usable address lets the climb go on to an outer one.
 */
#include "main/ax/page_origin.h"

#include <algorithm>

#include "main/ax/primitives.h"

namespace tamsel::ax {
namespace {

constexpr int kWalkLimit = 80;
constexpr unsigned kMaxPort = 65535;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Addresses never hold spaces or control characters unescaped.
bool hasForbiddenCharacter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without this cast.
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

std::optional<std::string> originOf(const UrlParts& url) {
  if (url.scheme.empty() || url.host.empty()) return std::nullopt;
  std::string origin = url.scheme + "://" + url.host;
  if (url.port) origin += ":" + std::to_string(*url.port);
  return origin;
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view address) {
  if (address.empty() || hasForbiddenCharacter(address)) return std::nullopt;
  size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(address[0])) return std::nullopt;
  std::string_view scheme = address.substr(0, colon);
  bool schemeOk = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
  });
  if (!schemeOk) return std::nullopt;

  UrlParts url;
  url.scheme = lowered(scheme);
  std::string_view rest = address.substr(colon + 1);
  if (!rest.starts_with("//")) return url;  // "about:blank", "mailto:...": no authority

  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host, port;
  // A bracketed host holds colons of its own, so the port is looked for only after the bracket:
  // "[::1]:8080" gives host "[::1]" and port "8080".
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    size_t portColon = authority.rfind(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
  }
  // An empty port passes this test, so "a.b:" is accepted and url.port stays unset.
  if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so value never exceeds 655359 and cannot overflow, however long
      // the port is.
      if (value > kMaxPort) return std::nullopt;
    }
    url.port = value;
  }
  url.host = lowered(host);
  return url;
}

std::optional<std::string> pageOrigin(const platform::Element& element) {
  std::optional<Value> v = attr(element, "AXURL");
  if (!v) return std::nullopt;
  // Points into v, which must outlive it; the address may arrive as a URL or as a plain string.
  const std::string* address = nullptr;
  if (const platform::Url* u = v->asUrl()) {
    address = &u->text;
  } else {
    address = v->asString();
  }
  if (address == nullptr) return std::nullopt;
  std::optional<UrlParts> url = parseUrl(*address);
  if (!url) return std::nullopt;
  return originOf(*url);
}

std::optional<std::string> pageOriginOf(const platform::Element& element) {
  Element current = element;
  // seen counts the element in hand, so the last one allowed is still examined but its parent is
  // not followed. The limit also ends a climb through a parent cycle.
  for (int seen = 1;; ++seen) {
    if (string(current, "AXRole") == "AXWebArea") {
      if (std::optional<std::string> origin = pageOrigin(current)) return origin;
    }
    std::optional<Element> parent = elementOf(attr(current, "AXParent"));
    if (!parent || seen >= kWalkLimit) return std::nullopt;
    current = std::move(*parent);
  }
}

}  // namespace tamsel::ax
