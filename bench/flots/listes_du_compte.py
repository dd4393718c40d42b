#!/usr/bin/env python3
"""What one account's whole list costs the others: time of another account's /moi, and memory.

  python3 bench/flots/listes_du_compte.py --port 8481 --pid PID [--cartes 20000] [--lecteurs 40]
                                          [--muets 60] [--duree 8] [--pleines]

Signs two accounts up, imports --cartes cards into the first (by imports of 5,000, of 500 with --pleines;
each card's reference and label at their text bounds, the largest list the bound allows), then:
1. for --duree seconds, --lecteurs clients of the first account loop GET /v0/cartes while one thread
   times GET /v0/auth/moi of the second account: median, 95th percentile and worst, and how the
   readers were answered (200, or 429 past the account's handler places);
2. --muets sockets of the first account send GET /v0/cartes and never read: the server's RSS (from
   /proc/PID/status) before, at its highest over the next --duree seconds, and the growth; then what
   it still holds above the start 12 s later, the sockets still open and unread (the burst's freed
   pages returned by then).
Nothing is asserted: the figures are reported; on a shared machine they are noisy.
"""
import argparse, socket, statistics, time

from commun import demander, inscrire, moi_sous_la_foule, p95, rss_kio


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--cartes", type=int, default=20000)
    p.add_argument("--lecteurs", type=int, default=40)
    p.add_argument("--muets", type=int, default=60)
    p.add_argument("--duree", type=float, default=8)
    p.add_argument("--pleines", action="store_true")
    a = p.parse_args()

    ca, cookieA = inscrire(a.port)
    _, cookieB = inscrire(a.port)
    par_lot = 500 if a.pleines else 5000
    for debut in range(0, a.cartes, par_lot):
        lot = [{"video_ref": f"v{i // 100}", "t": i % 100, "boite": 1, "statut": "en_cours"}
               for i in range(debut, min(a.cartes, debut + par_lot))]
        if a.pleines:
            for c in lot:
                c["video_ref"] = (c["video_ref"] + "-" * 300)[:300]
                c["label"] = "é" * 200
        r = demander(ca, "POST", "/v0/cartes/import", {"cartes": lot}, cookieA)
        if r.status != 200:
            raise SystemExit(f"import : {r.status}")
    ca.request("GET", "/v0/cartes", headers={"Cookie": cookieA})
    octets = len(ca.getresponse().read())

    # 1. The first account's readers, and the second account's /moi timed beside them.
    temps, moi, statuts = moi_sous_la_foule(a.port, cookieB, a.lecteurs, ("GET", "/v0/cartes", None, cookieA), a.duree)
    print(f"cartes={a.cartes} corps={octets} octets lecteurs={a.lecteurs} duree={a.duree}s "
          f"moi: n={len(temps)} mediane={statistics.median(temps):.1f}ms p95={p95(temps):.1f}ms pire={temps[-1]:.1f}ms "
          f"statuts={moi} lectures={statuts}")

    # 2. Sockets that ask and never read.
    time.sleep(2)
    avant = rss_kio(a.pid)
    muets = []
    requete = (f"GET /v0/cartes HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: {cookieA}\r\n\r\n").encode()
    for _ in range(a.muets):
        s = socket.create_connection(("127.0.0.1", a.port))
        s.sendall(requete)
        muets.append(s)
    pic = avant
    fin = time.time() + a.duree
    while time.time() < fin:
        pic = max(pic, rss_kio(a.pid))
        time.sleep(0.1)
    # What the unread answers still hold once their handlers are done and the burst's pages went back.
    time.sleep(12)
    tenu = rss_kio(a.pid)
    print(f"muets={a.muets} rss_avant={avant} kio rss_pic={pic} kio croissance={(pic - avant) / 1024:.1f} Mio "
          f"tenu_apres={(tenu - avant) / 1024:.1f} Mio")
    for s in muets:
        s.close()


if __name__ == "__main__":
    main()
