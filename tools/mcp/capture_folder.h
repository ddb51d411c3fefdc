// A private folder for the PNG files the helper writes for capture results.
#pragma once

#include <optional>
#include <string>

namespace tamsel::mcp {

class CaptureFolder {
 public:
  CaptureFolder() = default;
  CaptureFolder(const CaptureFolder&) = delete;
  CaptureFolder& operator=(const CaptureFolder&) = delete;
  /// Removes the folder and what is left in it.
  ~CaptureFolder();

  /// A fresh file path inside the folder (made on first use, mode 0700), or
  /// empty when no folder can be made.
  std::optional<std::string> nextPath();

  /// The whole file; empty when it cannot be read. With `remove` the file
  /// is removed afterwards.
  static std::optional<std::string> read(const std::string& path, bool remove);

 private:
  std::string folder_;
  unsigned counter_ = 0;
};

}  // namespace tamsel::mcp
