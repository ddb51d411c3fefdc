#include "main/binding/binding_hash.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>

namespace tamsel::binding {

namespace {

bool allNumbersFinite(const Json& j) {
  if (j.is_number_float()) return std::isfinite(j.get<double>());
  if (j.is_structured()) {
    for (const auto& item : j) {
      if (!allNumbersFinite(item)) return false;
    }
  }
  return true;
}

}  // namespace

std::string bindingHash(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (EVP_Digest(text.data(), text.size(), md, &mdLen, EVP_sha256(), nullptr) != 1) return "";
  std::string hex;
  hex.reserve(mdLen * 2);
  char buf[3];
  for (unsigned int i = 0; i < mdLen; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

std::optional<std::string> bindingDigest(const Json& facts) {
  // nlohmann would quietly write a non-finite number as null, which would
  // make different facts digest alike.
  if (!allNumbersFinite(facts)) return std::nullopt;
  std::string dumped;
  try {
    dumped = facts.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  // "/" occurs only inside strings in JSON text, so escaping every one is safe.
  std::string text;
  text.reserve(dumped.size());
  for (char c : dumped) {
    if (c == '/') text += '\\';
    text += c;
  }
  return bindingHash(text);
}

}  // namespace tamsel::binding
