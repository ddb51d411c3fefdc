// One application's accessibility round trip, measured with libdbus alone so
// that no backend change moves it: the median of many GetRole calls on its
// root, through the accessibility bus and, where the application offers one,
// on its own socket. Prints one JSON line:
//   atspi_floor PID [CALLS]
// "floorUs" is the round trip a reader of that toolkit pays per object: the
// own socket for GTK 3, the bus for every other toolkit. "extentsUs" is one
// GetExtents of the first window on that route: the least a reader that
// places every element pays per element.
//   atspi_floor PID CALLS SAMPLES
// also times each kind of call in SAMPLES (atspi_observe_runner's
// TAMSEL_RUNNER_SAMPLES file: one call of each kind the walk sent), replayed
// as it was sent, on the route it took; only reads (methods named Get...)
// are replayed. "kinds" holds each one's round trip ("us", the mean over
// the kind's samples, calls on several objects) and its cost when many are
// on the wire at once ("pipelinedUs": a batch of its samples in turn, its
// time ÷ its calls, the least of two batches; "sameObjectUs": batches of one
// sample's copies): the application answers one call after another, so a
// reader that keeps calls on the wire pays at least the sum over kinds of
// calls sent × pipelined cost, and one that waits for each the sum of round
// trips. "mixed" checks that sum on each route: every kind's samples in one
// batch, per call, against the same calls' kind costs.
#include <dbus/dbus.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Upper bound for each blocking call made through call(). A call still unanswered after these five
// seconds counts as failed and leaves no sample.
constexpr int kTimeoutMs = 5000;
// The first 20 rounds of each timing loop are made but not recorded, which keeps first-call costs
// out of the medians. With the default 400 calls a loop runs 420 rounds.
constexpr int kWarmUpCalls = 20;
constexpr char kRoot[] = "/org/a11y/atspi/accessible/root";

/// Owns one message.
class Message {
 public:
  explicit Message(DBusMessage* m) : m_(m) {}
  // The source gives up its pointer, so the one reference is released by one destructor only.
  Message(Message&& other) noexcept : m_(other.m_) { other.m_ = nullptr; }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() {
    if (m_) dbus_message_unref(m_);
  }
  DBusMessage* get() const { return m_; }

 private:
  DBusMessage* m_;
};

/// Owns one private connection.
class Connection {
 public:
  explicit Connection(DBusConnection* c = nullptr) : c_(c) {
    // libdbus by default ends the process when a connection obtained through dbus_bus_get_private
    // is lost. Switching that off lets a lost bus show up as a failed call instead.
    if (c_) dbus_connection_set_exit_on_disconnect(c_, FALSE);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // libdbus requires a private connection to be closed before its last reference is dropped, so
  // the order of these two calls matters.
  ~Connection() {
    if (!c_) return;
    dbus_connection_close(c_);
    dbus_connection_unref(c_);
  }
  DBusConnection* get() const { return c_; }

 private:
  DBusConnection* c_;
};

/// A call's reply, or none on any error.
std::optional<Message> call(DBusConnection* c, DBusMessage* request) {
  DBusError err;
  dbus_error_init(&err);
  // libdbus turns an error reply into a null result with err set, so a refusal and a time-out take
  // the same path below.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, request, kTimeoutMs, &err);
  // The request is released here whether or not a reply came. Callers hand over their reference
  // and must not touch the message afterwards.
  dbus_message_unref(request);
  if (!reply) {
    dbus_error_free(&err);
    return std::nullopt;
  }
  return std::optional<Message>(std::in_place, reply);
}

DBusMessage* method(const char* dest, const char* path, const char* iface, const char* name) {
  return dbus_message_new_method_call(dest, path, iface, name);
}

// Reads the first argument of a reply, looking through one variant: Properties.Get wraps its value
// in one, GetAddress returns a bare string. A failed call, an empty body or another type gives
// none, while an empty string is still a value, which main tests for separately.
std::optional<std::string> stringOf(const std::optional<Message>& reply) {
  if (!reply) return std::nullopt;
  DBusMessageIter it;
  if (!dbus_message_iter_init(reply->get(), &it)) return std::nullopt;
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(&it, &inner);
    it = inner;
  }
  if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) return std::nullopt;
  const char* s = nullptr;
  dbus_message_iter_get_basic(&it, &s);
  // The characters belong to the message, so they are copied before the reply is freed.
  return std::string(s ? s : "");
}

// A non-empty environment variable wins. Otherwise the session bus is asked over a private
// connection that closes on return, since only the address is needed from it.
std::optional<std::string> a11yBusAddress() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return std::string(env);
  DBusError err;
  dbus_error_init(&err);
  Connection session(dbus_bus_get_private(DBUS_BUS_SESSION, &err));
  if (!session.get()) {
    dbus_error_free(&err);
    return std::nullopt;
  }
  return stringOf(call(session.get(), method("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")));
}

// Returns a connection the caller must own, or null on failure. Registering performs the Hello
// exchange that a message bus demands before other traffic. An application's own socket has no bus
// daemon to answer it, so main passes false there.
DBusConnection* open(const std::string& address, bool registerOnBus) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  if (!c) {
    dbus_error_free(&err);
    return nullptr;
  }
  // No Connection owns c yet, so this path has to close and release it by hand.
  if (registerOnBus && !dbus_bus_register(c, &err)) {
    dbus_error_free(&err);
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return nullptr;
  }
  return c;
}

/// The unique name of the application with this pid among the registry's.
std::optional<std::string> appBusName(DBusConnection* bus, unsigned pid) {
  auto reply = call(bus, method("org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Accessible", "GetChildren"));
  if (!reply) return std::nullopt;
  DBusMessageIter it, array;
  if (!dbus_message_iter_init(reply->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
    return std::nullopt;
  std::vector<std::string> names;
  // Past the last entry the argument type becomes invalid, which ends the loop; an empty array
  // therefore yields no names.
  for (dbus_message_iter_recurse(&it, &array); dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&array)) {
    DBusMessageIter fields;
    dbus_message_iter_recurse(&array, &fields);
    // Only the first field, the bus name, is used. The continue still advances the array through
    // the loop's own step.
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) continue;
    const char* name = nullptr;
    dbus_message_iter_get_basic(&fields, &name);
    if (name) names.emplace_back(name);
  }
  // Asks the bus daemon for the process behind each name, one round trip apiece, and stops at the
  // first match. A name whose query fails, for instance because its owner has just left, is passed
  // over.
  for (const std::string& name : names) {
    DBusMessage* m = method("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID");
    const char* arg = name.c_str();
    dbus_message_append_args(m, DBUS_TYPE_STRING, &arg, DBUS_TYPE_INVALID);
    auto answer = call(bus, m);
    dbus_uint32_t owner = 0;
    if (answer && dbus_message_get_args(answer->get(), nullptr, DBUS_TYPE_UINT32, &owner, DBUS_TYPE_INVALID) &&
        owner == pid)
      return name;
  }
  return std::nullopt;
}

std::optional<std::string> appProperty(DBusConnection* bus, const std::string& app, const char* property) {
  DBusMessage* m = method(app.c_str(), kRoot, "org.freedesktop.DBus.Properties", "Get");
  const char* iface = "org.a11y.atspi.Application";
  dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
  return stringOf(call(bus, m));
}

/// Seconds for one call; none when it fails. `dest` is null on a
/// peer-to-peer socket.
std::optional<double> timeCall(DBusConnection* c, DBusMessage* m) {
  // Callers build the request before the clock starts, so the figure covers sending, waiting and
  // receiving but not composing the call. The steady clock is unaffected by changes to the system
  // time.
  const auto start = std::chrono::steady_clock::now();
  auto reply = call(c, m);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!reply || dbus_message_get_type(reply->get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return std::nullopt;
  return seconds;
}

std::optional<double> timeGetRole(DBusConnection* c, const char* dest) {
  return timeCall(c, method(dest, kRoot, "org.a11y.atspi.Accessible", "GetRole"));
}

/// A frame in screen coordinates, what a reader asks of every element it
/// places: some toolkits pay far more for it than for a role.
std::optional<double> timeGetExtents(DBusConnection* c, const char* dest, const std::string& path) {
  DBusMessage* m = method(dest, path.c_str(), "org.a11y.atspi.Component", "GetExtents");
  // libdbus takes the address of each appended value, so the constant needs a variable.
  dbus_uint32_t screen = 0;
  dbus_message_append_args(m, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
  return timeCall(c, m);
}

/// The path of the application's first child (its first window).
std::optional<std::string> firstChildPath(DBusConnection* c, const char* dest) {
  DBusMessage* m = method(dest, kRoot, "org.a11y.atspi.Accessible", "GetChildAtIndex");
  dbus_int32_t index = 0;
  dbus_message_append_args(m, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID);
  auto reply = call(c, m);
  DBusMessageIter it, ref;
  if (!reply || !dbus_message_iter_init(reply->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT)
    return std::nullopt;
  dbus_message_iter_recurse(&it, &ref);
  // The reference is a pair of bus name and object path. This steps over the name, because later
  // calls go to the same dest and need only the path.
  if (!dbus_message_iter_next(&ref) || dbus_message_iter_get_arg_type(&ref) != DBUS_TYPE_OBJECT_PATH)
    return std::nullopt;
  const char* path = nullptr;
  dbus_message_iter_get_basic(&ref, &path);
  return std::string(path ? path : "");
}

// Needs at least one sample, which both callers check first. It sorts its own copy, and with an
// even count takes the upper of the two middle values: for 400 samples, index 200. A median of
// 0.00012 seconds becomes 120.
double medianMicros(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2] * 1e6;
}

double meanMicros(const std::vector<double>& seconds) {
  double sum = 0;
  for (double s : seconds) sum += s;
  return sum / static_cast<double>(seconds.size()) * 1e6;
}

// Quotes and backslashes are escaped and control characters are dropped, so a name holding a
// newline cannot break the one-line output. Other bytes pass through unchanged.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    if (static_cast<unsigned char>(ch) >= 0x20) out += ch;
  }
  return out + "\"";
}

// A missing figure becomes a bare JSON null, not a quoted string; 123.456 becomes 123.5.
std::string number(std::optional<double> v) {
  if (!v) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *v);
  return text;
}

// The name is compared without regard to case, and the version must start with "3.": "GTK" with
// "3.24" matches, while "4.12", "30.1" or a missing version does not.
bool isGtk3(const std::optional<std::string>& toolkit, const std::optional<std::string>& version) {
  auto lower = toolkit.value_or("");
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return lower == "gtk" && version && version->rfind("3.", 0) == 0;
}

/// The string value of "key" in one flat JSON line; none when absent.
std::optional<std::string> jsonField(const std::string& line, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const size_t at = line.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  size_t from = at + quoted.size();
  if (from < line.size() && line[from] == '"') {
    std::string value;
    for (size_t i = from + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    return value;
  }
  const size_t end = line.find_first_of(",}", from);
  return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::optional<std::string> fromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10; };
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  }
  return bytes;
}

/// Seconds per call of `batch` copies of `samples` (in turn) sent at once,
/// then all their answers awaited; none when one fails.
std::optional<double> pipelined(DBusConnection* c, const std::vector<DBusMessage*>& samples, int batch) {
  std::vector<DBusPendingCall*> pending;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i) {
    DBusMessage* m = dbus_message_copy(samples[static_cast<size_t>(i) % samples.size()]);
    DBusPendingCall* p = nullptr;
    const bool sent = dbus_connection_send_with_reply(c, m, &p, kTimeoutMs);
    dbus_message_unref(m);
    if (!sent || !p) break;
    pending.push_back(p);
  }
  dbus_connection_flush(c);
  bool ok = static_cast<int>(pending.size()) == batch;
  for (DBusPendingCall* p : pending) {
    dbus_pending_call_block(p);
    DBusMessage* reply = dbus_pending_call_steal_reply(p);
    ok = ok && reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    if (reply) dbus_message_unref(reply);
    dbus_pending_call_unref(p);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) return std::nullopt;
  return seconds / batch;
}

/// One sample's round trip and pipelined cost, in seconds; none when a call failed.
struct SampleCost {
  double trip = 0, pipelined = 0;
};
std::optional<SampleCost> timeSample(DBusConnection* c, DBusMessage* sample, int calls) {
  std::vector<double> times;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2 + calls; ++i) {
    // A copy has no serial: each goes out as a call of its own.
    auto t = timeCall(c, dbus_message_copy(sample));
    if (!t) return std::nullopt;
    if (i >= 2) times.push_back(*t);
    if (times.size() >= 3 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(150)) break;
  }
  std::sort(times.begin(), times.end());
  SampleCost cost{times[times.size() / 2], 0};
  // Batches of about a tenth of a second, 4 to 64 calls: the least of two.
  const int batch = std::clamp(static_cast<int>(0.1 / std::max(cost.trip, 1e-6)), 4, 64);
  std::optional<double> least;
  for (int round = 0; round < 2; ++round) {
    auto each = pipelined(c, {sample}, batch);
    if (!each) return std::nullopt;
    least = least ? std::min(*least, *each) : *each;
  }
  cost.pipelined = *least;
  return cost;
}

/// The least of two batches' seconds per call, `samples` in turn; none when one failed.
std::optional<double> leastPipelined(DBusConnection* c, const std::vector<DBusMessage*>& samples, int batch) {
  std::optional<double> least;
  for (int round = 0; round < 2; ++round) {
    auto each = pipelined(c, samples, batch);
    if (!each) return std::nullopt;
    least = least ? std::min(*least, *each) : *each;
  }
  return least;
}

/// Per kind of read: the means over its samples of their round trips and of
/// their pipelined costs, as a JSON object. Samples of one kind are calls
/// drawn evenly from all the walk sent: a frame of a widget with a window of
/// its own costs GTK far more than a label's. "pipelinedUs" is a batch of
/// the kind's samples in turn, as the walk sends them (one call on each of
/// many objects); "sameObjectUs" the mean of batches of one sample's copies,
/// which some toolkits answer faster than calls on many objects. Under
/// "mixed": a batch of every sample of every kind in turn on each route,
/// per call, against the same calls' mean kind cost ("kindsUs").
std::string timeKinds(const char* samplesPath, DBusConnection* bus, DBusConnection* own, int calls) {
  struct Kind {
    bool viaSocket = false;
    std::vector<SampleCost> costs;
    std::vector<DBusMessage*> samples;
    std::optional<double> rotated;
  };
  std::map<std::string, Kind> kinds;
  std::ifstream in(samplesPath);
  std::string line;
  while (std::getline(in, line)) {
    auto kind = jsonField(line, "kind");
    auto hex = jsonField(line, "hex");
    if (!kind || !hex) continue;
    Kind& k = kinds[*kind];
    k.viaSocket = jsonField(line, "socket").value_or("false") == "true" && own;
    const std::string method = kind->substr(kind->rfind('.') + 1);
    auto bytes = fromHex(*hex);
    if (!bytes || method.rfind("Get", 0) != 0) continue;
    DBusMessage* sample = dbus_message_demarshal(bytes->data(), static_cast<int>(bytes->size()), nullptr);
    if (!sample) continue;
    if (auto cost = timeSample(k.viaSocket ? own : bus, sample, calls)) {
      k.costs.push_back(*cost);
      k.samples.push_back(sample);
    } else {
      dbus_message_unref(sample);
    }
  }
  // Batches as big as timeSample's, and each sample at least twice in one.
  auto batchFor = [](double trip, size_t samples) {
    return std::max(std::clamp(static_cast<int>(0.1 / std::max(trip, 1e-6)), 4, 64), static_cast<int>(2 * samples));
  };
  std::map<bool, std::vector<DBusMessage*>> mixes;  // by route: socket or not
  std::map<bool, double> mixTrip, mixKinds;
  for (auto& [name, k] : kinds) {
    if (k.samples.empty()) continue;
    std::vector<double> trips;
    for (const auto& c : k.costs) trips.push_back(c.trip);
    k.rotated = leastPipelined(k.viaSocket ? own : bus, k.samples, batchFor(meanMicros(trips) / 1e6, k.samples.size()));
    for (DBusMessage* m : k.samples) {
      mixes[k.viaSocket].push_back(m);
      mixTrip[k.viaSocket] += meanMicros(trips) / 1e6;
      if (k.rotated) mixKinds[k.viaSocket] += *k.rotated;
    }
  }
  std::string mixed;
  for (auto& [socket, samples] : mixes) {
    auto each = leastPipelined(socket ? own : bus, samples, batchFor(mixTrip[socket] / samples.size(), samples.size()));
    mixed += std::string(mixed.empty() ? "" : ",") + (socket ? "\"socket\"" : "\"bus\"") + ":{\"us\":" +
             number(each ? std::optional(*each * 1e6) : std::nullopt) +
             ",\"kindsUs\":" + number(mixKinds[socket] / samples.size() * 1e6) + "}";
  }
  std::string out;
  for (auto& [name, k] : kinds) {
    std::string entry = jsonString(name) + ":{\"route\":\"" + (k.viaSocket ? "socket" : "bus") + "\"";
    if (k.costs.empty()) {
      entry += ",\"us\":null";
    } else {
      std::vector<double> trips, piped;
      for (const auto& c : k.costs) {
        trips.push_back(c.trip);
        piped.push_back(c.pipelined);
      }
      std::string each;
      for (double p : piped) each += (each.empty() ? "" : ",") + number(p * 1e6);
      const double same = meanMicros(piped);
      entry += ",\"us\":" + number(meanMicros(trips)) +
               ",\"pipelinedUs\":" + number(k.rotated ? *k.rotated * 1e6 : same) +
               ",\"sameObjectUs\":" + number(same) + ",\"samples\":[" + each + "]";
    }
    out += (out.empty() ? "" : ",") + entry + "}";
    for (DBusMessage* m : k.samples) dbus_message_unref(m);
  }
  return "{" + out + "},\"mixed\":{" + mixed + "}";
}

// Errors go to standard output as JSON too, so whoever parses the result gets a line either way.
// The result is main's exit status.
int fail(const char* what) {
  std::printf("{\"error\":%s}\n", jsonString(what).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: atspi_floor PID [CALLS [SAMPLES]]\n");
    return 2;
  }
  const unsigned pid = static_cast<unsigned>(std::atoi(argv[1]));
  const int calls = std::max(1, argc > 2 ? std::atoi(argv[2]) : 400);
  auto address = a11yBusAddress();
  if (!address) return fail("no accessibility bus");
  Connection bus(open(*address, true));
  if (!bus.get()) return fail("cannot connect to the accessibility bus");
  auto app = appBusName(bus.get(), pid);
  if (!app) return fail("no application with that pid on the accessibility bus");
  auto toolkit = appProperty(bus.get(), *app, "ToolkitName");
  auto version = appProperty(bus.get(), *app, "Version");
  auto socketAddress = stringOf(call(
      bus.get(), method(app->c_str(), kRoot, "org.a11y.atspi.Application", "GetApplicationBusAddress")));
  Connection own(socketAddress && !socketAddress->empty() ? open(*socketAddress, false) : nullptr);

  std::vector<double> viaBus, viaSocket;
  // Alternating, so that a machine whose speed drifts weighs on both alike.
  for (int i = 0; i < kWarmUpCalls + calls; ++i) {
    auto b = timeGetRole(bus.get(), app->c_str());
    auto s = own.get() ? timeGetRole(own.get(), nullptr) : std::nullopt;
    if (i < kWarmUpCalls) continue;
    if (b) viaBus.push_back(*b);
    if (s) viaSocket.push_back(*s);
  }
  if (viaBus.empty()) return fail("GetRole failed on the bus");
  const double busUs = medianMicros(viaBus);
  const std::optional<double> socketUs = viaSocket.empty() ? std::nullopt : std::optional(medianMicros(viaSocket));
  const bool useSocket = socketUs && isGtk3(toolkit, version);
  // The same route's frame of the first window, alternating with roles.
  DBusConnection* route = useSocket ? own.get() : bus.get();
  const char* dest = useSocket ? nullptr : app->c_str();
  std::vector<double> extents;
  if (auto window = firstChildPath(route, dest)) {
    for (int i = 0; i < kWarmUpCalls + calls; ++i) {
      auto e = timeGetExtents(route, dest, *window);
      if (!e) break;
      if (i >= kWarmUpCalls) extents.push_back(*e);
    }
  }
  const std::string extentsUs = extents.empty() ? "null" : number(medianMicros(extents));
  const std::string kinds = argc > 3 ? timeKinds(argv[3], bus.get(), own.get(), calls) : "{}";
  std::printf(
      "{\"pid\":%u,\"toolkit\":%s,\"version\":%s,\"calls\":%d,\"busUs\":%s,\"socketUs\":%s,\"floorUs\":%s,"
      "\"floorRoute\":\"%s\",\"extentsUs\":%s,\"kinds\":%s}\n",
      pid, jsonString(toolkit.value_or("")).c_str(), jsonString(version.value_or("")).c_str(), calls,
      number(busUs).c_str(), number(socketUs).c_str(), number(useSocket ? *socketUs : busUs).c_str(),
      useSocket ? "socket" : "bus", extentsUs.c_str(), kinds.c_str());
  return 0;
}
