// Typed text put in through the accessibility API: what each answer of the
// field's write makes of the keystroke, an insertion that changed the field
// without taking the text (the selection deleted first) above all.
#include "platform/linux/input/accessible_typing.h"

#include <gtest/gtest.h>

#include <memory>

namespace tamsel::linuxdesk {
namespace {

using platform::AXStatus;
using platform::Element;
using platform::Pid;
using platform::Value;

struct Ref : platform::ElementRef {
  explicit Ref(int id) : id(id) {}
  bool sameAs(const platform::ElementRef& other) const override {
    auto* o = dynamic_cast<const Ref*>(&other);
    return o && o->id == id;
  }
  size_t identityHash() const override { return static_cast<size_t>(id); }
  int id;
};

/// One application (pid 7) whose focused field answers its write with `written`.
struct OneField : platform::Accessibility {
  Element app{std::make_shared<Ref>(1)}, field{std::make_shared<Ref>(2)};
  AXStatus written = AXStatus::Success;
  bool settable = true;
  int writes = 0;

  Element applicationElement(Pid) override { return app; }
  Element systemWideElement() override { return app; }
  AXStatus copyAttribute(const Element& e, const std::string& name, Value* out) override {
    if (e == app && name == "AXFocusedUIElement") {
      *out = Value(field);
      return AXStatus::Success;
    }
    return AXStatus::NoValue;
  }
  AXStatus copyAttributes(const Element&, std::span<const std::string>, std::vector<Value>*) override {
    return AXStatus::NotImplemented;
  }
  AXStatus setAttribute(const Element&, const std::string&, const Value&) override {
    ++writes;
    return written;
  }
  AXStatus isAttributeSettable(const Element&, const std::string&, bool* out) override {
    *out = settable;
    return AXStatus::Success;
  }
  AXStatus attributeValueCount(const Element&, const std::string&, long long*) override {
    return AXStatus::NotImplemented;
  }
  AXStatus actionNames(const Element&, std::vector<std::string>*) override { return AXStatus::NotImplemented; }
  AXStatus performAction(const Element&, const std::string&) override { return AXStatus::NotImplemented; }
  AXStatus elementAtPosition(const Element&, float, float, Element*) override { return AXStatus::NotImplemented; }
  AXStatus pidOf(const Element&, Pid* out) override {
    *out = 7;
    return AXStatus::Success;
  }
  AXStatus setMessagingTimeout(const Element&, float) override { return AXStatus::Success; }
  bool isProcessTrusted() override { return true; }
  bool requestTrust() override { return true; }
};

TEST(AccessibleTypingTest, AWriteThatMayHaveChangedTheFieldIsUncertain) {
  struct Case {
    const char* what;
    AXStatus written;
    bool settable;
    Insertion expected;
  };
  const Case cases[] = {
      {"the text went in", AXStatus::Success, true, Insertion::Inserted},
      {"the selection deleted, the insertion refused or timed out", AXStatus::CannotComplete, true,
       Insertion::Uncertain},
      {"refused before any change", AXStatus::Failure, true, Insertion::Refused},
      {"the field takes no insertion", AXStatus::Success, false, Insertion::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneField ax;
    ax.written = c.written;
    ax.settable = c.settable;
    EXPECT_EQ(accessibleTyping(ax)(7, u"abc"), c.expected);
    EXPECT_EQ(ax.writes, c.settable ? 1 : 0);
  }
}

}  // namespace
}  // namespace tamsel::linuxdesk
