// The link's socket through WSAPoll (server_socket.h). Windows has no
// POLLRDHUP: a hang-up shows as a readable socket whose peek reads nothing.
#include <winsock2.h>

#include "server_socket.h"

namespace recmgr {

bool WaitForSocket(int socket, SocketReady what, int ms) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = static_cast<short>(what == SocketReady::Read ? POLLRDNORM : POLLRDNORM | POLLWRNORM);
  for (;;) {
    const int n = WSAPoll(&p, 1, ms > 0 ? ms : -1);
    if (n > 0) return true;
    if (n == 0) return false;
    if (WSAGetLastError() != WSAEINTR) return false;
  }
}

bool SocketHungUp(int socket) {
  WSAPOLLFD p{};
  p.fd = static_cast<SOCKET>(socket);
  p.events = POLLRDNORM;
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  const int n = recv(p.fd, &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

}  // namespace recmgr
