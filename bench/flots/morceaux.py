#!/usr/bin/env python3
"""Memory of the server under chunk lines and trailers that never end.

  python3 bench/flots/morceaux.py --port 8481 --pid PID [--connexions 4] [--mio 100] [--forme extension|trailers]

Each connection opens a chunked POST and sends --mio MiB of chunk extension (or of trailer fields)
without ever ending the line; the script prints the server's resident memory before, at its peak
while sending, and after the connections close. Nothing is asserted: the figures are reported.
"""
import argparse, socket, threading, time

from commun import rss_kio


def rss_mo(pid):
    return rss_kio(pid) / 1024


def envoyer(port, mio, forme, arrets):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /v0/auth/moi HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
    s.sendall(b"3;x=" if forme == "extension" else b"3\r\nabc\r\n0\r\n")
    bloc = b"e" * 65536 if forme == "extension" else (b"X-T: " + b"v" * 60 + b"\r\n") * 1000
    envoye, total = 0, mio << 20
    try:
        while envoye < total:
            s.sendall(bloc)
            envoye += len(bloc)
    except OSError:
        arrets.append(envoye)
    s.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--connexions", type=int, default=4)
    p.add_argument("--mio", type=int, default=100)
    p.add_argument("--forme", choices=["extension", "trailers"], default="extension")
    a = p.parse_args()
    avant = rss_mo(a.pid)
    arrets = []
    fils = [threading.Thread(target=envoyer, args=(a.port, a.mio, a.forme, arrets)) for _ in range(a.connexions)]
    for f in fils:
        f.start()
    pic = avant
    while any(f.is_alive() for f in fils):
        pic = max(pic, rss_mo(a.pid))
        time.sleep(0.05)
    time.sleep(0.5)
    print(f"forme={a.forme} connexions={a.connexions} mio={a.mio} rss_avant={avant:.0f}Mo "
          f"rss_pic={pic:.0f}Mo rss_apres={rss_mo(a.pid):.0f}Mo coupees={len(arrets)} "
          f"(coupées après {min(arrets) if arrets else 0} octets au moins)")


if __name__ == "__main__":
    main()
