"""The report endpoint: receives the failure datagrams that clients send over UDP."""

import socket
import threading

from . import wire


class ReportReceiver:
    def __init__(self, events, address, port):
        self.events = events
        self.received = []
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind((address, port))
        self.port = self._sock.getsockname()[1]
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                data, (peer, _) = self._sock.recvfrom(4096)
            except OSError:
                return
            try:
                report = wire.parse_datagram(data)
            except wire.ProtocolError as error:
                self.events.add("protocol_error", where="datagram", peer=peer, what=str(error))
                continue
            self.received.append(report)
            self.events.add("datagram", peer=peer, **report)

    def shutdown(self):
        self._sock.close()
