#pragma once

namespace nuv {

// How soon a TCP connection that carries nothing notices a peer that went silent (a laptop
// that slept, a router that forgot the connection): probes after `idleSeconds` without
// traffic, every `intervalSeconds`, given up after `probes` unanswered ones. Data that stays
// unacknowledged for `userTimeoutMs` ends the connection as well, since probes are not sent
// while data waits. The defaults notice a dead peer within 25 s.
struct TcpKeepalive {
    int idleSeconds = 10;
    int intervalSeconds = 5;
    int probes = 3;
    int userTimeoutMs = 25000;
};

// Turns the probes on for a connected or connecting TCP socket; false when the system refused
// an option (the connection then works as before, only slower to notice a silent peer).
bool EnableTcpKeepalive(int fd, const TcpKeepalive& keepalive);

}  // namespace nuv
