#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::e2e {

/// One run of a program: what it is given.
struct ProcessSpec {
  ProcessSpec(std::vector<std::string> argv, std::vector<std::string> setEnv = {}, std::string input = "",
              std::optional<std::string> fd3 = std::nullopt, std::string cwd = "")
      : argv(std::move(argv)),
        setEnv(std::move(setEnv)),
        input(std::move(input)),
        fd3(std::move(fd3)),
        cwd(std::move(cwd)) {}

  std::vector<std::string> argv;    ///< argv[0] is the program path
  std::vector<std::string> setEnv;  ///< NAME=VALUE added to the inherited environment
  std::string input;                ///< written to standard input, which is then closed
  std::optional<std::string> fd3;   ///< when set, a pipe holding this on descriptor 3
  std::string cwd;                  ///< empty: inherited
  int timeoutSeconds = 60;
};

/// What it did.
struct ProcessResult {
  int status = -1;  ///< exit status; 128 + signal; -1 after a time-out
  pid_t pid = 0;
  std::string out, err;
  /// Standard output cut into lines (newline removed).
  std::vector<std::string> lines() const;
  /// Line i parsed as JSON.
  nlohmann::json reply(size_t i) const;
};

ProcessResult runProcess(const ProcessSpec& spec);

/// Path of one of the built programs.
std::string binary(const std::string& name);

}  // namespace tamsel::e2e
