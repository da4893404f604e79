#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that counts the bytes a client sends to the server behind it.

  counting_proxy.py LISTEN_PORT SERVER_PORT COUNT_FILE

COUNT_FILE holds the bytes sent so far, rewritten after each piece; truncate it to start again.
"""
import os
import socket
import sys
import threading

listen_port, server_port, count_file = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
lock = threading.Lock()


def add(count):
    with lock:
        try:
            with open(count_file) as f:
                total = int(f.read() or 0)
        except (FileNotFoundError, ValueError):
            total = 0
        with open(count_file + ".new", "w") as f:
            f.write(str(total + count))
        os.replace(count_file + ".new", count_file)


def pump(source, sink, counted):
    try:
        while True:
            data = source.recv(1 << 16)
            if not data:
                break
            if counted:
                add(len(data))
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", listen_port))
listener.listen(64)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", server_port))
    threading.Thread(target=pump, args=(client, server, True), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, False), daemon=True).start()
