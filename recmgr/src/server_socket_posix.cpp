// The link's socket through poll(2) (server_socket.h).
#include <errno.h>
#include <poll.h>

#include "server_socket.h"

namespace recmgr {

bool WaitForSocket(int socket, SocketReady what, int ms) {
  pollfd p{socket, static_cast<short>(what == SocketReady::Read ? POLLIN : POLLIN | POLLOUT), 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms > 0 ? ms : -1);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// POLLRDHUP tells a hang-up even while the server's last words wait unread.
bool SocketHungUp(int socket) {
  pollfd p{socket, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace recmgr
