/*
 * Turns one line of input into a JSON object plus the exact text of its id. A hand-written pass
 * runs first: it refuses lines that break the limits and records where the id value and any
 * out-of-range numbers stand. Only then does the JSON library parse the line, or a copy of it with
 * those numbers replaced. The recorded positions index the original line, so the id text is cut
 * from there and not from the copy. A separate bracket counter tests nesting against a limit its
 * caller chooses.
 */
#include "main/frame/request_line.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tamsel {
namespace {

using Span = std::pair<size_t, size_t>;  // [begin, end) in the line

// What one pass over the line finds before the parser sees it.
struct LineScan {
  bool refused = false;           // NUL, too deep, too many values
  std::vector<Span> hugeNumbers;  // numbers a double cannot hold
  std::optional<Span> id;         // the top-level "id" value
};

bool isNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// 1e999 converts to infinity and counts as beyond range; 1e-999 shrinks towards zero and does not.
// The token is copied because strtod needs a terminating zero, which a string_view does not
// promise.
bool beyondDouble(std::string_view token) {
  // Only an exponent or some 309 digits can leave the range.
  if (token.find_first_of("eE") == std::string_view::npos && token.size() < 300) return false;
  std::string copy(token);
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  return std::isinf(v);
}

bool keyIsId(std::string_view quoted) {
  if (quoted == "\"id\"") return true;
  if (quoted.find('\\') == std::string_view::npos) return false;
  Json key = Json::parse(quoted.begin(), quoted.end(), nullptr, false);
  return key.is_string() && key.get_ref<const std::string&>() == "id";
}

// Does not validate: a malformed line is left for the parser to judge. Strings are consumed whole,
// so brackets, colons and commas inside them change neither the depth nor the id span.
LineScan scanLine(std::string_view line) {
  LineScan scan;
  size_t depth = 0, values = 0;
  bool topObject = false;
  bool expectKey = false;    // at depth 1 of the top object, a key comes next
  bool idValueNext = false;  // the key just read was "id"
  size_t idStart = std::string_view::npos;
  // The branches for strings, numbers and literals leave the loop when this fails; the check after
  // the loop then sets refused, so the two must stay together.
  auto countValue = [&] { return ++values <= MAX_REQUEST_VALUES; };
  size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (c == '\0') {
      scan.refused = true;
      return scan;
    }
    if (c == '"') {
      size_t start = i++;
      while (i < n && line[i] != '"') {
        if (line[i] == '\0') {
          scan.refused = true;
          return scan;
        }
        // A backslash takes the next byte with it, so an escaped quote does not end the string. In
        // a cut-off line this can carry i past n, which is why the slice below is clamped.
        i += line[i] == '\\' ? 2 : 1;
      }
      ++i;  // the closing quote
      if (!countValue()) break;
      // Clearing expectKey keeps a string value from being taken for a key: in {"a":"id"} only "a"
      // is tested.
      if (depth == 1 && topObject && expectKey) {
        idValueNext = keyIsId(line.substr(start, std::min(i, n) - start));
        expectKey = false;
      }
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = i;
      while (i < n && isNumberChar(line[i])) ++i;
      if (!countValue()) break;
      if (beyondDouble(line.substr(start, i - start))) scan.hugeNumbers.emplace_back(start, i);
      continue;
    }
    if (c >= 'a' && c <= 'z') {
      while (i < n && line[i] >= 'a' && line[i] <= 'z') ++i;
      if (!countValue()) break;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        // Depth 512 still passes; the bracket that would make it 513 refuses the line.
        if (!countValue() || ++depth > MAX_REQUEST_DEPTH) {
          scan.refused = true;
          return scan;
        }
        if (depth == 1) {
          topObject = c == '{';
          expectKey = topObject;
        }
        break;
      case '}':
      case ']':
        // The last member has no comma after it, so the closing bracket ends an id value still
        // open.
        if (depth == 1 && idStart != std::string_view::npos) {
          scan.id = Span{idStart, i};
          idStart = std::string_view::npos;
        }
        if (depth > 0) --depth;
        break;
      case ':':
        if (depth == 1 && idValueNext) {
          idValueNext = false;
          idStart = i + 1;
        }
        break;
      case ',':
        if (depth == 1) {
          // Only a comma at depth 1 ends the id, so {"id":[1,2],"a":3} records [1,2] whole. A
          // later "id" overwrites the span.
          if (idStart != std::string_view::npos) {
            scan.id = Span{idStart, i};
            idStart = std::string_view::npos;
          }
          expectKey = topObject;
        }
        break;
      default:
        break;
    }
    ++i;
  }
  if (values > MAX_REQUEST_VALUES) scan.refused = true;
  return scan;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The line with each number beyond double range written as null.
std::string withHugeNumbersAsNull(std::string_view line, const std::vector<Span>& spans) {
  std::string out;
  out.reserve(line.size());
  size_t at = 0;
  // In {"id":1e999} the span is [6, 11) and the result is {"id":null}. The spans must be ascending
  // and must not overlap, as the scan produces them.
  for (auto [begin, end] : spans) {
    out.append(line.substr(at, begin - at));
    out.append("null");
    at = end;
  }
  out.append(line.substr(at));
  return out;
}

}  // namespace

// With limit 1, "[[1]]" gives true at its second bracket, while "[1][2]" stays at depth 1 and
// gives false.
bool nestsDeeperThan(std::string_view line, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : line) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

std::optional<RequestLine> parseRequestLine(std::string_view line) {
  // The parser would skip a byte-order mark; a request line never has one.
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  LineScan scan = scanLine(line);
  if (scan.refused) return std::nullopt;
  Json parsed;
  if (scan.hugeNumbers.empty()) {
    parsed = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  } else {
    std::string safe = withHugeNumbersAsNull(line, scan.hugeNumbers);
    parsed = Json::parse(safe.begin(), safe.end(), nullptr, /*allow_exceptions=*/false);
  }
  // With exceptions off, a failed parse comes back as a discarded value, so it has to be tested
  // for here.
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  RequestLine out;
  // The scan and the parser agree on a valid line; the last "id" wins in both.
  if (scan.id && parsed.contains("id")) {
    std::string_view text = trimmed(line.substr(scan.id->first, scan.id->second - scan.id->first));
    if (!text.empty()) out.idText = std::string(text);
  }
  out.request = std::move(parsed);
  return out;
}

std::optional<Json> parseRequest(std::string_view line) {
  auto parsed = parseRequestLine(line);
  if (!parsed) return std::nullopt;
  return std::move(parsed->request);
}

}  // namespace tamsel
