/*
 * Defines the fixed table of feature names and version numbers, at present all version 1.
 */
#include "main/frame/capabilities.h"

namespace tamsel {

const Json HELPER_CAPABILITIES = {
    {"targetBinding", 1}, {"delivery", 1}, {"semanticActions", 1}, {"surfaces", 1},   {"windowObserve", 1},
    {"skeleton", 1},      {"until", 1},    {"menuShortcuts", 1},   {"statusItem", 1}, {"insertText", 1},
};

}  // namespace tamsel
