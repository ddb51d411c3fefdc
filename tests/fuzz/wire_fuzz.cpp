// libFuzzer over the readers of reply bytes: any input is read within its bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/dbus/wire_body.h"
#include "platform/linux/dbus/wire_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace tamsel::linuxdesk;
  (void)wireBody(bytes);
  (void)wireProperties(bytes);
  (void)wireStrings(bytes);
  (void)wireObjectRefs(bytes);
  (void)wireStringMap(bytes);
  return 0;
}
