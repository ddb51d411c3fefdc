#pragma once

#include <cstddef>
#include <memory>

namespace tamsel::platform {

/// A backend's node reference. Backends subclass it; the core never looks
/// inside. Implementations must be safe to keep after the node is gone:
/// calls on them then answer AXStatus::InvalidUIElement.
class ElementRef {
 public:
  virtual ~ElementRef() = default;
  /// Platform identity: the same node of the same process.
  virtual bool sameAs(const ElementRef& other) const = 0;
  /// Identity number; equal for elements that are sameAs each other.
  virtual size_t identityHash() const = 0;
};

/// A reference-counted handle to one node of another process's
/// accessibility tree, or the null handle.
class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<const ElementRef> ref) : ref_(std::move(ref)) {}

  bool isNull() const { return ref_ == nullptr; }
  explicit operator bool() const { return ref_ != nullptr; }

  /// Identity test (two null handles are equal; null differs from any node).
  bool operator==(const Element& other) const {
    if (!ref_ || !other.ref_) return ref_ == other.ref_;
    return ref_ == other.ref_ || ref_->sameAs(*other.ref_);
  }
  size_t hash() const { return ref_ ? ref_->identityHash() : 0; }

  const ElementRef* ref() const { return ref_.get(); }
  template <typename T>
  const T* as() const { return dynamic_cast<const T*>(ref_.get()); }

 private:
  std::shared_ptr<const ElementRef> ref_;
};

struct ElementHash {
  size_t operator()(const Element& e) const { return e.hash(); }
};

}  // namespace tamsel::platform
