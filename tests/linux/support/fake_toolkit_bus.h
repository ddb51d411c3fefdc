// A fake toolkit on a private D-Bus: answers the calls a test scripts.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace tamsel::linuxdesk::testing {

/// A private D-Bus daemon standing in for both the session bus and the
/// accessibility bus, with a registry that lists one fake application: a
/// window holding a button and a label (which names as parent a filler the
/// window does not list). The application names a toolkit of the test's
/// choice and drops its connection on the first of the `fatal` calls it
/// receives, as bridges that choke on them crash.
class FakeToolkitBus {
 public:
  /// Starts the daemon and the application; null when dbus-daemon cannot run.
  /// `fatal` names calls as "interface.member".
  static std::unique_ptr<FakeToolkitBus> start(std::string toolkit, std::string version,
                                               std::set<std::string> fatal);
  ~FakeToolkitBus();
  FakeToolkitBus(const FakeToolkitBus&) = delete;
  FakeToolkitBus& operator=(const FakeToolkitBus&) = delete;

  const std::string& address() const { return address_; }
  /// Whether the application still holds its connection.
  bool alive() const { return alive_; }
  /// Whether a call of this interface and member ("org.freedesktop.DBus.Properties.GetAll") arrived;
  /// a single property read also counts as "Get PROPERTY PATH" ("Get Parent /obj/3").
  bool received(const std::string& call) const;
  /// The application emits a signal without arguments from `path`.
  void emitSignal(const std::string& path, const std::string& iface, const std::string& member);
  /// Ends the daemon at once, as a crash would: every connection to it closes.
  void killDaemon();
  /// Stops the daemon (it reads nothing meanwhile) or lets it go on.
  void freezeDaemon(bool frozen);

 private:
  FakeToolkitBus() = default;
  void serve();
  bool answerService(DBusMessage* m);
  void answerApplication(DBusMessage* m);

  pid_t daemon_ = 0;
  std::string address_, toolkit_, version_, appName_;
  DBusConnection* service_ = nullptr;  ///< owns org.a11y.Bus and the registry's name
  DBusConnection* app_ = nullptr;
  std::atomic<bool> alive_{true}, stop_{false};
  mutable std::mutex mutex_;
  std::set<std::string> received_, fatal_;
  std::vector<std::vector<std::string>> toEmit_;  ///< path, interface, member
  std::thread thread_;
};

}  // namespace tamsel::linuxdesk::testing
