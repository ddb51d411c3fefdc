#pragma once

#include <string>

#include "main/frame/json.h"
#include "platform/status.h"

namespace tamsel::binding {

/// {"count": n}: how many elements of the application's windows show `text`
/// (case-sensitive) in their value, title or description, over the first
/// 8000 elements taken breadth first. Password fields are not looked into;
/// a focused text field, text area or combo box and its subtree are left
/// out (a focused document or page is searched). Texts are compared in
/// normalization form C. When a read timed out or found its element gone the
/// reply adds "complete": false. Never throws.
Json findText(platform::Pid pid, const std::string& text);

}  // namespace tamsel::binding
