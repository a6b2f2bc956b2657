#!/usr/bin/python3
"""A local FTP server for Brenlow's Check Web: serves one folder read-only to one
user on loopback. Prints "port N" once it listens, then serves until killed.

  ftp_server.py --root DIR --user NAME --password WORD [--port N]
                [--cut NAME=BYTES]... [--stall NAME=BYTES]... [--drip NAME=MS[:BYTES]]...
                [--echo-password WIDTH] [--tls-cert PEM] [--log-level INFO]

--cut makes the transfer of NAME break off after BYTES bytes, as a server that
goes away mid-transfer would; --stall makes it stop there, the server silent.
--drip sends NAME one byte (or BYTES bytes at once) every MS milliseconds, as a
crawling or bursting server would (the server serves nothing else during each pause). --echo-password answers a refused
login with WIDTH filler characters followed by the password that was sent, as a
careless server might. --tls-cert offers explicit TLS (needs pyOpenSSL).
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


class DripFile(CutFile):
    """Reads like the file it wraps, a few bytes at a time with a pause between."""

    def __init__(self, f, pause_ms, burst):
        super().__init__(f, float("inf"))
        self._pause = pause_ms / 1000.0
        self._burst = burst
        self._first = True

    def read(self, size=-1):
        if not self._first:
            time.sleep(self._pause)
        self._first = False
        return self._f.read(self._burst)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cut", action="append", default=[])
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--drip", action="append", default=[])
    parser.add_argument("--echo-password", type=int)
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
    drips = {}
    for item in args.drip:
        name, _, pace = item.rpartition("=")
        pause, _, burst = pace.partition(":")
        drips[name] = (int(pause), int(burst or 1))

    class FS(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            if "r" not in mode:
                return f
            name = os.path.basename(filename)
            if name in drips:
                return DripFile(f, *drips[name])
            cut = cuts.get(name)
            return CutFile(f, *cut) if cut is not None else f

    base = FTPHandler
    if args.tls_cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        def handle_auth_failed(self, msg, password):
            if args.echo_password is None:
                return super().handle_auth_failed(msg, password)
            self.respond("530 " + "." * args.echo_password + " " + password)
            self.log("USER '%s' failed login." % self.username)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root), perm="elr")

    handler = Handler
    if args.tls_cert:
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
