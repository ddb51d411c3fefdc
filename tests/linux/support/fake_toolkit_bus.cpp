// A fake toolkit on a private D-Bus: answers the calls a test scripts.
#include "tests/linux/support/fake_toolkit_bus.h"

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "tests/linux/dbus/test_messages.h"

// POSIX leaves the declaration of this variable to the program. The daemon is started with this
// environment.
extern char** environ;

namespace tamsel::linuxdesk::testing {
namespace {

constexpr char kRoot[] = "/org/a11y/atspi/accessible/root";
constexpr char kProps[] = "org.freedesktop.DBus.Properties";
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";

// `parent` is what the object claims, `children` is what it lists, and the two may disagree
// between objects. The extents are x, y, width and height.
struct FakeObject {
  const char* path;
  const char* name;
  uint32_t role;
  const char* parent;
  std::vector<const char*> children;
  int extents[4];
};

// The application: one window with a button and a label. The label names
// as its parent a filler that the window does not list (as Qt's do at times).
const std::map<std::string, FakeObject>& objects() {
  // Going down from the window leads straight from /obj/1 to /obj/3, but going up from the label
  // leads through /obj/4. The filler is found by its path although the window's child list leaves
  // it out.
  static const std::map<std::string, FakeObject> kObjects{
      {kRoot, {kRoot, "fake", ATSPI_ROLE_APPLICATION, "/org/a11y/atspi/null", {"/obj/1"}, {0, 0, 0, 0}}},
      {"/obj/1",
       {"/obj/1", "Main window", ATSPI_ROLE_FRAME, kRoot, {"/obj/2", "/obj/3"}, {10, 20, 300, 200}}},
      {"/obj/2", {"/obj/2", "OK", ATSPI_ROLE_PUSH_BUTTON, "/obj/1", {}, {30, 60, 80, 24}}},
      // A toolkit that does not know where an object is may say so with INT_MIN.
      {"/obj/3", {"/obj/3", "Lost", ATSPI_ROLE_LABEL, "/obj/4", {}, {INT32_MIN, INT32_MIN, 40, 16}}},
      {"/obj/4", {"/obj/4", "", ATSPI_ROLE_FILLER, "/obj/1", {"/obj/3"}, {10, 20, 300, 200}}},
  };
  return kObjects;
}

void appendString(DBusMessageIter* it, const std::string& s) {
  const char* c = s.c_str();
  // libdbus takes the address of the value, here of the pointer, and copies the text into the
  // message.
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &c);
}

// `fill` has to append exactly one value of the type in `signature`. The variant is closed here,
// and `it` must not be used before that.
void appendVariant(DBusMessageIter* it, const char* signature,
                   const std::function<void(DBusMessageIter*)>& fill) {
  DBusMessageIter v;
  dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
  fill(&v);
  dbus_message_iter_close_container(it, &v);
}

// One Accessible property of an object as a variant; false when unknown.
bool appendAccessibleProperty(DBusMessageIter* it, const FakeObject& o, const std::string& bus,
                              const std::string& prop) {
  if (prop == "Name") {
    appendVariant(it, "s", [&](DBusMessageIter* v) { appendString(v, o.name); });
  } else if (prop == "Description") {
    appendVariant(it, "s", [&](DBusMessageIter* v) { appendString(v, ""); });
  } else if (prop == "Parent") {
    // The root has no parent in the application, so its reference carries an empty bus name beside
    // the null path.
    const std::string parentBus = std::strcmp(o.path, kRoot) == 0 ? "" : bus;
    appendVariant(it, "(so)", [&](DBusMessageIter* v) { appendRef(v, parentBus.c_str(), o.parent); });
  } else if (prop == "ChildCount") {
    int32_t n = static_cast<int32_t>(o.children.size());
    appendVariant(it, "i",
                  [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &n); });
  } else {
    // Nothing has been appended at this point, so the caller can still turn the call down.
    return false;
  }
  return true;
}

void send(DBusConnection* c, DBusMessage* reply) {
  // The connection keeps its own reference to a queued message, so ours is given up here and
  // callers must not touch `reply` afterwards.
  dbus_connection_send(c, reply, nullptr);
  dbus_message_unref(reply);
}

void sendError(DBusConnection* c, DBusMessage* m, const char* name) {
  send(c, dbus_message_new_error(m, name, ""));
}

}  // namespace

std::unique_ptr<FakeToolkitBus> FakeToolkitBus::start(std::string toolkit, std::string version,
                                                      std::set<std::string> fatal) {
  // The daemon prints its address to standard output, which is led into this pipe.
  int out[2];
  if (pipe(out) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Without --nofork the daemon could move to another process, and `pid` would no longer be the
  // one to signal and reap.
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                  const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our write end closed, a daemon that dies before printing ends the read loop below instead
  // of blocking it for good.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return nullptr;
  }
  std::unique_ptr<FakeToolkitBus> bus(new FakeToolkitBus());
  // Once the pid is stored, the destructor cleans up, so the early returns below need not stop the
  // daemon themselves.
  bus->daemon_ = pid;
  bus->toolkit_ = std::move(toolkit);
  bus->version_ = std::move(version);
  bus->fatal_ = std::move(fatal);
  char ch = 0;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') bus->address_ += ch;
  close(out[0]);
  // The daemon ended or closed its output without printing an address.
  if (bus->address_.empty()) return nullptr;

  DBusError err;
  dbus_error_init(&err);
  // Private connections are not shared even for the same address, so the two sides are separate
  // peers with names of their own, and the application's can be closed alone.
  bus->service_ = dbus_connection_open_private(bus->address_.c_str(), &err);
  bus->app_ = bus->service_ ? dbus_connection_open_private(bus->address_.c_str(), &err) : nullptr;
  // Opening does not say hello to the bus; registering does, and gives the unique name. The chain
  // stops at the first failure, so `err` is filled at most once.
  if (!bus->app_ || !dbus_bus_register(bus->service_, &err) || !dbus_bus_register(bus->app_, &err)) {
    dbus_error_free(&err);
    return nullptr;
  }
  // One connection owns both names, so the client finds launcher and registry on the same daemon.
  dbus_bus_request_name(bus->service_, "org.a11y.Bus", 0, nullptr);
  dbus_bus_request_name(bus->service_, "org.a11y.atspi.Registry", 0, nullptr);
  // A copy is kept, because references to the application still need the name after its connection
  // has been closed.
  bus->appName_ = dbus_bus_get_unique_name(bus->app_);
  // The thread comes last: it reads the fields set above without a lock.
  bus->thread_ = std::thread([b = bus.get()] { b->serve(); });
  return bus;
}

FakeToolkitBus::~FakeToolkitBus() {
  stop_ = true;
  // A stopped daemon would not act on SIGTERM until continued, and the waitpid below would block.
  freezeDaemon(false);
  // The thread uses both connections, so it must be gone before they are closed.
  if (thread_.joinable()) thread_.join();
  for (DBusConnection* c : {service_, app_}) {
    if (!c) continue;
    // A private connection has to be closed before its last reference goes.
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
  if (daemon_ > 0) {
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
  }
}

// Takes "interface.member" for a call to the application, or "Get property path" for a property
// read, such as "Get Name /obj/2". Calls to the registry side are not recorded.
bool FakeToolkitBus::received(const std::string& call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.count(call) > 0;
}

// Only queues the signal: the serving thread sends it on its next round, so it may not be out yet
// on return. Once the application's connection has been dropped, it is discarded.
void FakeToolkitBus::emitSignal(const std::string& path, const std::string& iface, const std::string& member) {
  std::lock_guard<std::mutex> lock(mutex_);
  toEmit_.push_back({path, iface, member});
}

void FakeToolkitBus::killDaemon() {
  if (daemon_ <= 0) return;
  kill(daemon_, SIGKILL);
  waitpid(daemon_, nullptr, 0);
  // The pid has been reaped and may be given to another process, so it is cleared to keep later
  // signals away from it.
  daemon_ = 0;
}

// A frozen daemon keeps its connections open but passes nothing on, so callers see silence; after
// killDaemon() they see a disconnect.
void FakeToolkitBus::freezeDaemon(bool frozen) {
  if (daemon_ > 0) kill(daemon_, frozen ? SIGSTOP : SIGCONT);
}

void FakeToolkitBus::serve() {
  while (!stop_) {
    std::vector<std::vector<std::string>> emit;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Taking the whole queue in one swap keeps the lock short, and emitSignal() does not wait
      // while messages are sent.
      emit.swap(toEmit_);
    }
    for (const auto& e : emit) {
      if (alive_) send(app_, dbus_message_new_signal(e[0].c_str(), e[1].c_str(), e[2].c_str()));
    }
    // Waits at most 5 ms for traffic, as does the application side below, so a stop request or a
    // queued signal is noticed soon.
    dbus_connection_read_write(service_, 5);
    while (DBusMessage* m = dbus_connection_pop_message(service_)) {
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answerService(m);
      dbus_message_unref(m);
    }
    // After a simulated crash the registry side keeps answering.
    if (!alive_) continue;
    dbus_connection_read_write(app_, 5);
    // The flag is tested before each message, because answering one can close the connection.
    while (alive_) {
      DBusMessage* m = dbus_connection_pop_message(app_);
      if (!m) break;
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answerApplication(m);
      dbus_message_unref(m);
    }
  }
}

// Apart from GetAll, calls are told apart by member alone, whatever their interface or path. The
// message stays the caller's to release; the result tells whether the call was known.
bool FakeToolkitBus::answerService(DBusMessage* m) {
  // A header field may be absent, and libdbus then returns null, from which a string must not be
  // built.
  const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
  const std::string iface = dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "";
  DBusMessage* reply = dbus_message_new_method_return(m);
  DBusMessageIter it;
  dbus_message_iter_init_append(reply, &it);
  if (member == "GetAddress") {
    // The address is that of this same daemon, so a client that follows it lands on the bus it
    // already asked.
    appendString(&it, address_);
  } else if (member == "GetChildren") {
    DBusMessageIter arr;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &arr);
    appendRef(&arr, appName_.c_str(), kRoot);
    dbus_message_iter_close_container(&it, &arr);
  } else if (member == "GetRole") {
    uint32_t role = ATSPI_ROLE_DESKTOP_FRAME;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &role);
  } else if (iface == kProps && member == "GetAll") {
    // The registry itself answers GetAll.
    DBusMessageIter dict;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    DBusMessageIter e;
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
    appendString(&e, "ChildCount");
    // Matches the single application that GetChildren lists.
    int32_t n = 1;
    appendVariant(&e, "i",
                  [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &n); });
    dbus_message_iter_close_container(&dict, &e);
    dbus_message_iter_close_container(&it, &dict);
  } else {
    // The prepared return message goes unsent, so it is released before the error takes its place.
    dbus_message_unref(reply);
    sendError(service_, m, DBUS_ERROR_UNKNOWN_METHOD);
    return false;
  }
  send(service_, reply);
  return true;
}

void FakeToolkitBus::answerApplication(DBusMessage* m) {
  const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
  const std::string iface = dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "";
  const std::string path = dbus_message_get_path(m) ? dbus_message_get_path(m) : "";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.insert(iface + "." + member);
  }
  if (fatal_.count(iface + "." + member)) {
    // As a crashing bridge does: the connection is gone, nothing answers.
    alive_ = false;
    dbus_connection_close(app_);
    return;
  }
  // A call the application takes and never answers, as a busy one does.
  if (member == "Hang") return;
  auto found = objects().find(path);
  if (found == objects().end()) {
    sendError(app_, m, DBUS_ERROR_UNKNOWN_OBJECT);
    return;
  }
  const FakeObject& o = found->second;
  DBusMessage* reply = dbus_message_new_method_return(m);
  DBusMessageIter it;
  dbus_message_iter_init_append(reply, &it);
  const char* first = nullptr;
  const char* second = nullptr;
  DBusError err;
  dbus_error_init(&err);
  dbus_message_get_args(m, &err, DBUS_TYPE_STRING, &first, DBUS_TYPE_STRING, &second, DBUS_TYPE_INVALID);
  dbus_error_free(&err);
  if (iface == kProps && member == "Get" && second) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.insert(std::string("Get ") + second + " " + path);
  }
  bool ok = true;
  if (iface == kProps && member == "Get" && first && second) {
    if (std::strcmp(first, "org.a11y.atspi.Application") == 0 && std::strcmp(second, "ToolkitName") == 0) {
      appendVariant(&it, "s", [&](DBusMessageIter* v) { appendString(v, toolkit_); });
    } else if (std::strcmp(first, "org.a11y.atspi.Application") == 0 && std::strcmp(second, "Version") == 0) {
      appendVariant(&it, "s", [&](DBusMessageIter* v) { appendString(v, version_); });
    } else if (std::strcmp(first, "org.a11y.atspi.Action") == 0 && std::strcmp(second, "NActions") == 0 &&
               o.role == ATSPI_ROLE_PUSH_BUTTON) {
      int32_t n = 1;
      appendVariant(&it, "i",
                    [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &n); });
    } else {
      ok = std::strcmp(first, kAccessible) == 0 && appendAccessibleProperty(&it, o, appName_, second);
    }
  } else if (iface == kProps && member == "GetAll") {
    DBusMessageIter dict;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    if (first && std::strcmp(first, kAccessible) == 0) {
      for (const char* prop : {"Name", "Description", "Parent", "ChildCount"}) {
        DBusMessageIter e;
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        appendString(&e, prop);
        appendAccessibleProperty(&e, o, appName_, prop);
        dbus_message_iter_close_container(&dict, &e);
      }
    }
    dbus_message_iter_close_container(&it, &dict);
  } else if (member == "GetRole") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.insert(iface + "." + member + " " + path);
    }
    dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &o.role);
  } else if (member == "GetMatches" && path == kRoot) {
    // Only a rule's role set and its match (any, or all of an empty set),
    // and one interface by its short name, are honoured.
    uint32_t roles[4] = {0, 0, 0, 0};
    int32_t roleMatch = 0;
    std::string wanted;
    DBusMessageIter args, rule, bits;
    dbus_message_iter_init(m, &args);
    dbus_message_iter_recurse(&args, &rule);
    for (int i = 0; i < 7; ++i, dbus_message_iter_next(&rule)) {
      if (i == 4) {
        dbus_message_iter_recurse(&rule, &bits);
        for (int w = 0; w < 4 && dbus_message_iter_get_arg_type(&bits) == DBUS_TYPE_INT32; ++w) {
          int32_t v = 0;
          dbus_message_iter_get_basic(&bits, &v);
          roles[w] = static_cast<uint32_t>(v);
          dbus_message_iter_next(&bits);
        }
      } else if (i == 5) {
        dbus_message_iter_get_basic(&rule, &roleMatch);
      } else if (i == 6) {
        dbus_message_iter_recurse(&rule, &bits);
        if (dbus_message_iter_get_arg_type(&bits) == DBUS_TYPE_STRING) {
          const char* s = nullptr;
          dbus_message_iter_get_basic(&bits, &s);
          wanted = s;
        }
      }
    }
    DBusMessageIter arr;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &arr);
    for (const auto& [p, obj] : objects()) {
      if (p == kRoot) continue;
      const bool inSet = obj.role < 128 && (roles[obj.role / 32] >> (obj.role % 32) & 1u);
      // As GetInterfaces below answers: a component each, an action for the button.
      const bool hasIface = wanted.empty() || wanted == "component" ||
                            (wanted == "action" && obj.role == ATSPI_ROLE_PUSH_BUTTON);
      if ((roleMatch == ATSPI_Collection_MATCH_ANY ? inSet : true) && hasIface)
        appendRef(&arr, appName_.c_str(), p.c_str());
    }
    dbus_message_iter_close_container(&it, &arr);
  } else if (member == "GetState") {
    DBusMessageIter arr;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "u", &arr);
    uint32_t words[2] = {(1u << ATSPI_STATE_ENABLED) | (1u << ATSPI_STATE_SENSITIVE) |
                             (1u << ATSPI_STATE_SHOWING) | (1u << ATSPI_STATE_VISIBLE),
                         0};
    for (uint32_t w : words) dbus_message_iter_append_basic(&arr, DBUS_TYPE_UINT32, &w);
    dbus_message_iter_close_container(&it, &arr);
  } else if (member == "GetInterfaces") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.insert(iface + "." + member + " " + path);
    }
    DBusMessageIter arr;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &arr);
    appendString(&arr, kAccessible);
    if (path != kRoot) appendString(&arr, "org.a11y.atspi.Component");
    if (o.role == ATSPI_ROLE_PUSH_BUTTON) appendString(&arr, "org.a11y.atspi.Action");
    dbus_message_iter_close_container(&it, &arr);
  } else if ((member == "GetName" || member == "GetKeyBinding") && o.role == ATSPI_ROLE_PUSH_BUTTON) {
    appendString(&it, member == "GetName" ? "click" : "<Alt>o");
  } else if (member == "GetActions" && o.role == ATSPI_ROLE_PUSH_BUTTON) {
    DBusMessageIter arr, entry;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(sss)", &arr);
    dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &entry);
    for (const char* f : {"click", "", "<Alt>o"}) appendString(&entry, f);
    dbus_message_iter_close_container(&arr, &entry);
    dbus_message_iter_close_container(&it, &arr);
  } else if ((member == "GetName" || member == "GetKeyBinding") && o.role == ATSPI_ROLE_PUSH_BUTTON) {
    appendString(&it, member == "GetName" ? "click" : "<Alt>o");
  } else if (member == "GetActions" && o.role == ATSPI_ROLE_PUSH_BUTTON) {
    DBusMessageIter arr, entry;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(sss)", &arr);
    dbus_message_iter_open_container(&arr, DBUS_TYPE_STRUCT, nullptr, &entry);
    for (const char* f : {"click", "", "<Alt>o"}) appendString(&entry, f);
    dbus_message_iter_close_container(&arr, &entry);
    dbus_message_iter_close_container(&it, &arr);
  } else if (member == "GetChildren") {
    DBusMessageIter arr;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &arr);
    for (const char* c : o.children) appendRef(&arr, appName_.c_str(), c);
    dbus_message_iter_close_container(&it, &arr);
  } else if (member == "GetAttributes" && iface == kAccessible) {
    DBusMessageIter arr;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{ss}", &arr);
    dbus_message_iter_close_container(&it, &arr);
  } else if (member == "GetExtents" && path != kRoot) {
    DBusMessageIter s;
    dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &s);
    for (int v : o.extents) dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &v);
    dbus_message_iter_close_container(&it, &s);
  } else {
    ok = false;
  }
  if (!ok) {
    dbus_message_unref(reply);
    sendError(app_, m, DBUS_ERROR_UNKNOWN_METHOD);
    return;
  }
  send(app_, reply);
}

}  // namespace tamsel::linuxdesk::testing
