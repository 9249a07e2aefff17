/*
 * Builds the session in order of need: desktopEnvironment() comes last because it takes the temp
 * dir's root, the display name and the bus address, and the first failure ends start().
 */
#include "support/desktop_session.hpp"

namespace sorvo::support {

errors::Result<DesktopSession> DesktopSession::start(const std::string& prefix) {
  DesktopSession session;
  SORVO_TRY_ASSIGN(session.bus, PrivateBus::start());
  SORVO_TRY_ASSIGN(session.display, VirtualDisplay::start());
  SORVO_TRY_ASSIGN(TempDir dir, TempDir::create(prefix));
  session.dir = std::make_unique<TempDir>(std::move(dir));
  SORVO_TRY_ASSIGN(session.env, desktopEnvironment(session.root(), session.display->name(),
                                                   session.busAddress()));
  return session;
}

}  // namespace sorvo::support
