#pragma once

// Loopback TCP helpers for rig tests and benchmarks: a peer that connects
// and never answers, and a port nobody listens on. Plain sockets and QString
// only, so a benchmark can use them without Qt Test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

namespace test_services {

// A socket listening on a loopback port chosen by the system. It never
// accepts: the system still completes each connection, so a client sees a peer
// that connects and then never answers.
class SilentPeer {
 public:
  SilentPeer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    portNumber = ntohs(address.sin_port);
  }
  ~SilentPeer() {
    if (fd >= 0) ::close(fd);
  }
  SilentPeer(const SilentPeer &) = delete;
  SilentPeer &operator=(const SilentPeer &) = delete;

  int port() const { return portNumber; }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(portNumber); }

 private:
  int fd = -1;
  int portNumber = 0;
};

// A loopback TCP port nobody listens on at the moment of the call.
inline int freeLoopbackPort() {
  int port = 0;
  {
    const SilentPeer probe;
    port = probe.port();
  }
  return port;
}

}  // namespace test_services
