// A TCP relay between the record manager and the test server that a test
// can stall (bytes stop moving both ways, as on a dead link), cut (every
// relayed connection closed, as when the server or the network drops it) or
// slow down (each chunk held for a delay before it goes on, as on a distant
// link). It counts the notifications it has handed to the clients, so that a
// test can wait until one has reached the record manager's socket.
#ifndef TESTS_RECMGR_LINK_PROXY_H
#define TESTS_RECMGR_LINK_PROXY_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rmtest {

class LinkProxy {
 public:
  explicit LinkProxy(int upstreamPort) : upstream_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LinkProxy() {
    stop_ = true;
    thread_.join();
    Cut();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Request-and-answer exchanges relayed so far: each time the client sends
  // after the server has spoken (or first) counts one.
  long RoundTrips() const { return trips_; }
  // Connections accepted so far.
  int Accepted() const { return accepted_; }
  // Waits until every relayed connection has ended (a client's goodbye,
  // sent without waiting for an answer, is counted by then); false after
  // `limit`.
  bool Idle(std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard<std::mutex> g(m_);
        if (pairs_.empty()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // The local ports of the relayed connections: the clients' own, and the
  // relay's toward the server (the server's pg_stat_activity.client_port).
  std::vector<int> ClientPorts() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<int> out;
    for (const Stream& st : streams_) out.push_back(st.clientPort);
    return out;
  }
  std::vector<int> UpstreamPorts() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<int> out;
    for (const auto& p : pairs_) out.push_back(LocalPort(p.second));
    return out;
  }
  // Waits until every client socket of this process at one of `ports` has
  // seen its connection closed by the other side; false after `limit`.
  static bool ClientsSeeTheClose(const std::vector<int>& ports, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      size_t closed = 0;
      for (int port : ports)
        for (int fd : SocketsAt(port)) {
          pollfd p{fd, POLLRDHUP, 0};
          if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) ++closed;
        }
      if (closed >= ports.size()) return true;
      if (Clock::now() > end) return false;
    }
  }
  // Waits until `count` notifications (the server's unasked messages) have
  // been handed to connection number `connection` (from Accepted(), a client
  // in this process, idle meanwhile) and the last `unread` of them (all, by
  // default: the client read none) lie in its socket, ready to be read;
  // false when that takes longer than `limit`.
  bool NotificationsDelivered(int connection, long count, std::chrono::milliseconds limit, long unread = -1) {
    const auto end = Clock::now() + limit;
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      if (Clock::now() > end) return false;
      int port = 0;
      long bytes = 0, have = 0;
      {
        std::lock_guard<std::mutex> g(m_);
        for (const Stream& st : streams_)
          if (st.number == connection) {
            port = st.clientPort;
            have = st.notifications;
            bytes = 0;
            const long last = unread < 0 ? have : std::min(unread, have);
            for (long i = have - last; i < have; ++i) bytes += st.sizes[static_cast<size_t>(i)];
          }
      }
      if (have < count) continue;
      // The relay's send is not yet the client's receive: the kernel may hand
      // the bytes over later. The client's own socket says when they are there.
      for (int fd : SocketsAt(port)) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= bytes) return true;
      }
    }
  }
  void Stall(bool on) { stalled_ = on; }
  // Stalls, and returns once the relay has stopped reading: nothing sent
  // either way after this call moves until Stall(false).
  void StallNow() {
    stalled_ = true;
    const long seen = rounds_;
    while (rounds_ < seen + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Waits until the client of connection `connection` has sent bytes that
  // the (stalled) relay holds unread; false after `limit`.
  bool ClientBytesWaiting(int connection, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      {
        std::lock_guard<std::mutex> g(m_);
        for (size_t k = 0; k < streams_.size(); ++k) {
          int waiting = 0;
          if (streams_[k].number == connection && ::ioctl(pairs_[k].first, FIONREAD, &waiting) == 0 &&
              waiting > 0)
            return true;
        }
      }
      if (Clock::now() > end) return false;
    }
  }
  // Holds what goes either way for `ms` milliseconds.
  void Delay(int ms) { delayMs_ = ms; }
  // Closes every relayed connection (new ones are relayed as before).
  void Cut() {
    std::lock_guard<std::mutex> g(m_);
    for (auto& p : pairs_) {
      ::close(p.first);
      ::close(p.second);
    }
    pairs_.clear();
    clientSpokeLast_.clear();
    streams_.clear();
    held_.clear();
  }

 private:
  void Run() {
    while (!stop_) {
      ++rounds_;
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> g(m_);
        fds.push_back({listener_, POLLIN, 0});
        if (!stalled_)
          for (auto& p : pairs_) {
            fds.push_back({p.first, POLLIN, 0});
            fds.push_back({p.second, POLLIN, 0});
          }
      }
      const int wait = SendDue();
      if (::poll(fds.data(), fds.size(), wait) <= 0) continue;
      std::lock_guard<std::mutex> g(m_);
      if (fds[0].revents & POLLIN) Accept();
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (size_t k = 0; k < pairs_.size(); ++k) {
          auto& p = pairs_[k];
          if (p.first != fds[i].fd && p.second != fds[i].fd) continue;
          const int from = fds[i].fd, to = from == p.first ? p.second : p.first;
          const bool fromClient = from == p.first;
          if (fromClient && !clientSpokeLast_[k]) ++trips_;
          clientSpokeLast_[k] = fromClient;
          char buf[65536];
          const ssize_t n = ::read(from, buf, sizeof buf);
          if (n > 0 && delayMs_ > 0) {
            held_.push_back({Clock::now() + std::chrono::milliseconds(delayMs_), to,
                             std::string(buf, static_cast<size_t>(n))});
          } else if (n <= 0 || ::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
            Close(k);
          } else {
            Relayed(k, !fromClient, std::string(buf, static_cast<size_t>(n)));
          }
          break;
        }
      }
    }
  }
  static int LocalPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
      return 0;
    return ntohs(local.sin_port);
  }
  // This process's sockets bound to local port `port` (a client's end).
  static std::vector<int> SocketsAt(int port) {
    std::vector<int> out;
    for (int fd = 0; fd < 1024; ++fd)
      if (port != 0 && LocalPort(fd) == port) out.push_back(fd);
    return out;
  }

  void Close(size_t k) {
    const auto [a, b] = pairs_[k];
    std::erase_if(held_, [&](const Held& h) { return h.to == a || h.to == b; });
    ::close(a);
    ::close(b);
    pairs_.erase(pairs_.begin() + static_cast<long>(k));
    clientSpokeLast_.erase(clientSpokeLast_.begin() + static_cast<long>(k));
    streams_.erase(streams_.begin() + static_cast<long>(k));
  }

  // Follows the protocol's messages relayed on pair k: the client's first
  // requests that the server answers with one bare byte (TLS and GSS
  // encryption asked for and refused), then the server's typed messages,
  // whose 'A' (a notification) is counted.
  static uint32_t Be32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
  }
  void Relayed(size_t k, bool toClient, const std::string& bytes) {
    Stream& st = streams_[k];
    if (!toClient) {
      if (st.clientDone) return;
      st.client += bytes;
      while (st.client.size() >= 8) {
        const uint32_t code = Be32(st.client, 4);
        if (Be32(st.client, 0) != 8 || (code != 80877103 && code != 80877104)) {
          st.clientDone = true;
          break;
        }
        ++st.bareBytes;
        st.client.erase(0, 8);
      }
      return;
    }
    st.server += bytes;
    for (;;) {
      if (st.bareBytes > 0 && !st.server.empty()) {
        --st.bareBytes;
        st.server.erase(0, 1);
        continue;
      }
      if (st.server.size() < 5) break;
      const size_t length = 1 + Be32(st.server, 1);
      if (st.server.size() < length) break;
      if (st.server[0] == 'A') {
        ++st.notifications;
        st.sizes.push_back(static_cast<long>(length));
      }
      st.server.erase(0, length);
    }
  }
  // Sends the held chunks whose time has come, in the order they came;
  // answers how long poll may wait.
  int SendDue() {
    if (stalled_) return 20;
    std::lock_guard<std::mutex> g(m_);
    while (!held_.empty() && held_.front().due <= Clock::now()) {
      const Held h = std::move(held_.front());
      held_.pop_front();
      const bool sent =
          ::send(h.to, h.bytes.data(), h.bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(h.bytes.size());
      for (size_t k = 0; k < pairs_.size(); ++k)
        if (pairs_[k].first == h.to || pairs_[k].second == h.to) {
          if (sent)
            Relayed(k, pairs_[k].first == h.to, h.bytes);
          else
            Close(k);
          break;
        }
    }
    if (held_.empty()) return 20;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(held_.front().due - Clock::now()).count();
    return static_cast<int>(std::clamp<long>(left, 0, 20));
  }

  void Accept() {
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    const int u = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_));
    if (::connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(c);
      ::close(u);
      return;
    }
    // Each chunk goes on at once, as the server and the client send theirs:
    // a small chunk held back behind an unacknowledged one (Nagle's rule
    // against the peer's delayed acknowledgement) would add up to 40 ms
    // that no real link between them has.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(u, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pairs_.emplace_back(c, u);
    clientSpokeLast_.push_back(false);
    streams_.emplace_back().number = accepted_++;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    ::getpeername(c, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    streams_.back().clientPort = ntohs(peer.sin_port);
  }

  int upstream_;
  int listener_ = -1;
  int port_ = 0;
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    int to;
    std::string bytes;
  };
  std::atomic<bool> stop_{false}, stalled_{false};
  std::atomic<int> delayMs_{0};
  std::atomic<long> rounds_{0};  // turns of the relay's loop
  std::deque<Held> held_;
  std::mutex m_;
  std::vector<std::pair<int, int>> pairs_;
  std::vector<bool> clientSpokeLast_;
  struct Stream {
    std::string client, server;  // bytes not yet understood
    bool clientDone = false;
    int bareBytes = 0;
    int number = 0;  // in the order accepted
    int clientPort = 0;
    long notifications = 0;
    std::vector<long> sizes;  // of each notification relayed
  };
  std::vector<Stream> streams_;
  std::atomic<int> accepted_{0};
  std::atomic<long> trips_{0};
  std::thread thread_;
};

}  // namespace rmtest

#endif
