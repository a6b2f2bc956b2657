#!/usr/bin/python3
"""A local FTP server for Brenlow's Check Web: serves one folder read-only to one
user on loopback. Prints "port N" once it listens, then serves until killed.

  ftp_server.py --root DIR --user NAME --password WORD [--port N]
                [--cut NAME=BYTES]... [--stall NAME=BYTES]...
                [--tls-cert PEM] [--log-level INFO]

--cut makes the transfer of NAME break off after BYTES bytes, as a server that
goes away mid-transfer would; --stall makes it stop there, the server silent. --tls-cert offers explicit TLS (needs pyOpenSSL).
At --log-level INFO every login and transfer is logged on standard error.
"""

import argparse
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class CutFile:
    """Reads like the file it wraps, up to a limit, then fails (or, stalling,
    stops the whole server without a word)."""

    def __init__(self, f, limit, stall=False):
        self._f = f
        self._left = limit
        self._stall = stall
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        if self._left <= 0:
            if self._stall:
                time.sleep(3600)
            raise OSError(5, "transfer broken off")
        if size < 0 or size > self._left:
            size = self._left
        data = self._f.read(size)
        self._left -= len(data)
        return data

    def seek(self, *args):
        return self._f.seek(*args)

    def close(self):
        self.closed = True
        self._f.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cut", action="append", default=[])
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--tls-cert")
    parser.add_argument("--log-level", default="WARNING")
    args = parser.parse_args()

    cuts = {}
    for item in args.cut:
        name, _, limit = item.rpartition("=")
        cuts[name] = (int(limit), False)
    for item in args.stall:
        name, _, limit = item.rpartition("=")
        cuts[name] = (int(limit), True)

    class FS(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            cut = cuts.get(os.path.basename(filename))
            return CutFile(f, *cut) if cut is not None and "r" in mode else f

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root), perm="elr")

    handler = FTPHandler
    if args.tls_cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = args.tls_cert
    handler.authorizer = authorizer
    handler.abstracted_fs = FS
    handler.auth_failed_timeout = 0
    handler.banner = "Firmware server ready."

    logging.basicConfig(level=args.log_level, stream=sys.stderr)
    server = FTPServer((args.host, args.port), handler)
    print("port %d" % server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
