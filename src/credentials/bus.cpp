#include "credentials/bus.hpp"

#include <cstring>

namespace sorvo::credentials {

errors::Error busErrno(int r, std::string_view what) {
  return errors::fromErrno(r < 0 ? -r : r, std::string(what));
}

errors::Result<std::unique_ptr<Bus>> Bus::connect(const std::string& address) {
  constexpr std::string_view kWhat = "connect to the session bus";
  sd_bus* raw = nullptr;
  int r = sd_bus_new(&raw);
  if (r < 0) return busErrno(r, kWhat);
  std::unique_ptr<Bus> bus(new Bus(raw));
  r = sd_bus_set_address(raw, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
  if (r >= 0) r = sd_bus_start(raw);
  if (r < 0) return busErrno(r, kWhat);
  return bus;
}

errors::Result<MessagePtr> Bus::newMethodCall(const char* destination, const std::string& path,
                                              const char* interface, const char* member) {
  sd_bus_message* m = nullptr;
  const int r =
      sd_bus_message_new_method_call(m_bus.get(), &m, destination, path.c_str(), interface, member);
  if (r < 0) return busErrno(r, std::string("call ") + member);
  return MessagePtr(m);
}

errors::Result<MessagePtr> Bus::call(sd_bus_message* call, std::string_view what) {
  BusError error;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call(m_bus.get(), call, 0, error.get(), &reply);
  if (r < 0) return failure(r, error.ref(), what);
  return MessagePtr(reply);
}

errors::Error Bus::failure(int r, const sd_bus_error& error, std::string_view what) const {
  // sd-bus fills the error for local failures too (a dropped connection looks
  // like org.freedesktop.DBus.Error.Disconnected), so the state of the
  // connection tells the two apart.
  if (sd_bus_is_open(m_bus.get()) <= 0 || !sd_bus_error_is_set(&error)) return busErrno(r, what);
  if (error.message != nullptr && error.message[0] != '\0') return errors::message(error.message);
  return errors::message(error.name);
}

int readObjectPath(sd_bus_message* m, std::string& out) {
  const char* path = nullptr;
  const int r = sd_bus_message_read_basic(m, 'o', &path);
  if (r < 0) return r;
  if (r == 0) return -EBADMSG;
  out = path;
  return 1;
}

int readObjectPathArray(sd_bus_message* m, std::vector<std::string>& out) {
  int r = sd_bus_message_enter_container(m, 'a', "o");
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  const char* path = nullptr;
  while ((r = sd_bus_message_read_basic(m, 'o', &path)) > 0) out.emplace_back(path);
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

}  // namespace sorvo::credentials
