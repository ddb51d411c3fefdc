#pragma once

// Element handles of the simulated desktop, and the scene's references to
// nodes by name.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/element.h"
#include "platform/sim/desktop.h"

namespace tamsel::sim {

/// A handle to a node of one desktop (or its system-wide element, or the
/// application element of a pid that has no application). Each handle keeps
/// its own messaging time-out, as the platform's element objects do.
class SimElement : public platform::ElementRef {
 public:
  enum class Kind { Node, SystemWide, MissingApp };
  SimElement(uint64_t serial, Kind kind, NodeId node, Pid pid)
      : serial(serial), kind(kind), node(node), pid(pid) {}

  bool sameAs(const platform::ElementRef& other) const override {
    auto* o = dynamic_cast<const SimElement*>(&other);
    return o && o->serial == serial && o->kind == kind && o->node == node && o->pid == pid;
  }
  size_t identityHash() const override {
    uint64_t h = serial * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(kind) << 56) ^ (static_cast<uint64_t>(node) << 20) ^
         static_cast<uint32_t>(pid);
    return std::hash<uint64_t>{}(h);
  }

  const uint64_t serial;
  const Kind kind;
  const NodeId node;
  const Pid pid;
  mutable float timeout = 0;  ///< 0: the application's default
};

/// An element value in a scene that names a node; replaced by the node's
/// handle when the desktop is made.
class NameRef : public platform::ElementRef {
 public:
  explicit NameRef(std::string n) : name(std::move(n)) {}
  bool sameAs(const platform::ElementRef& other) const override {
    auto* o = dynamic_cast<const NameRef*>(&other);
    return o && o->name == name;
  }
  size_t identityHash() const override { return std::hash<std::string>{}(name); }
  const std::string name;
};

}  // namespace tamsel::sim
