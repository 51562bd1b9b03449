// The link's socket as the system polls it (server_socket_posix.cpp,
// server_socket_windows.cpp): libpq owns the socket; the link only waits on it
// and asks whether the server has hung up.
#ifndef RECMGR_SERVER_SOCKET_H
#define RECMGR_SERVER_SOCKET_H

namespace recmgr {

// What a wait on the socket waits for.
enum class SocketReady { Read, ReadOrWrite };

// Waits until the socket is ready; false when `ms` (> 0; otherwise no
// bound) passed first or the wait failed.
bool WaitForSocket(int socket, SocketReady what, int ms);

// The other end has hung up (or the socket failed), without reading
// anything. Where the system cannot tell a hang-up apart from data waiting,
// a socket with data waiting counts as open until the data is read.
bool SocketHungUp(int socket);

}  // namespace recmgr

#endif
