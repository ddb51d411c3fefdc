// The helper as a child process of the MCP server: started with a fresh
// secret on descriptor 3, greeted, then asked one request at a time.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::mcp {

using Json = nlohmann::json;

/// Why a helper did not start.
struct StartFailure {
  std::string message;
  bool refused = false;  ///< it ran and refused the hello (it then exits 77)
};

class HelperProcess {
 public:
  /// Starts `argv` (program path first) with its standard input and output on
  /// pipes of ours and a fresh secret on descriptor 3, and says hello. Empty,
  /// with `failure` set, when it cannot be started or refuses the hello.
  static std::optional<HelperProcess> start(const std::vector<std::string>& argv, StartFailure* failure);

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  /// Ends the helper's input and waits a little for it; kills it after that.
  ~HelperProcess();

  /// Sends one request line and reads its reply. Empty once the helper has
  /// gone or answered something that is no JSON object; `sent` then says
  /// whether the request reached it.
  std::optional<Json> exchange(const Json& request, bool* sent = nullptr);

  /// The capability table of the hello reply.
  const Json& capabilities() const { return capabilities_; }

 private:
  HelperProcess() = default;
  std::optional<std::string> readLine();
  void stop();

  pid_t pid_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::string pending_;  ///< bytes read past the last full line
  Json capabilities_ = Json::object();
};

}  // namespace tamsel::mcp
