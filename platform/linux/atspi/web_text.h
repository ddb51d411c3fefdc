// A web page's texts: which objects show words of their own, and which are runs of a parent that shows them.
#pragma once

#include "platform/linux/atspi/node.h"
#include "platform/linux/atspi/vocabulary.h"

namespace tamsel::linuxdesk {

/// Sets `facts.textShown` and `facts.textRun` for an object of a browser's
/// page, given the object that listed it (none when not known). Chromium
/// makes each run of a paragraph's text an object of its own (a static
/// without the hyperlink face: it holds no place in the parent's text);
/// Firefox gives a plain block (a div) its words and no child. So each text
/// is one record: a block with words shows them, a run whose parent shows it
/// and a block repeating its link's or button's name get none. May read the
/// block's text.
void webTextFacts(NodeStore& store, Node& n, const Node* lister, NodeFacts& facts, int timeoutMs);

}  // namespace tamsel::linuxdesk
