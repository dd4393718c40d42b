#!/usr/bin/env python3
"""What one account's whole list costs the others: time of another account's /moi, and memory.

  python3 bench/flots/listes_du_compte.py --port 8481 --pid PID [--cartes 20000] [--lecteurs 40]
                                          [--muets 60] [--duree 8]

Signs two accounts up, imports --cartes cards into the first (by imports of 5,000), then:
1. for --duree seconds, --lecteurs clients of the first account loop GET /v0/cartes while one thread
   times GET /v0/auth/moi of the second account: median, 95th percentile and worst, and how the
   readers were answered (200, or 429 past the account's handler places);
2. --muets sockets of the first account send GET /v0/cartes and never read: the server's RSS (from
   /proc/PID/status) before, at its highest over the next --duree seconds, and the growth.
Nothing is asserted: the figures are reported; on a shared machine they are noisy.
"""
import argparse, http.client, json, multiprocessing, socket, statistics, threading, time, uuid


def demander(c, methode, chemin, corps=None, cookie=None):
    entetes = {"Content-Type": "application/json"}
    if cookie:
        entetes["Cookie"] = cookie
    c.request(methode, chemin, body=json.dumps(corps) if corps is not None else None, headers=entetes)
    r = c.getresponse()
    r.read()
    return r


def inscrire(port):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    email = f"bench-{uuid.uuid4().hex[:8]}@exemple.fr"
    r = demander(c, "POST", "/v0/auth/inscription", {"email": email, "mot_de_passe": "mot-de-passe-du-banc",
                                                     "prenom": "Banc", "attestation_18": True,
                                                     "conditions_version": "2026-12"})
    cookie = r.getheader("Set-Cookie", "").split(";")[0]
    if r.status != 201 or not cookie:
        raise SystemExit(f"inscription : {r.status}")
    return c, cookie


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for ligne in f:
            if ligne.startswith("VmRSS:"):
                return int(ligne.split()[1])
    return 0


def lecteurs(port, cookie, n, fin, file):
    statuts, mu = {}, threading.Lock()

    def lire():
        cx = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        while time.time() < fin:
            try:
                s = demander(cx, "GET", "/v0/cartes", cookie=cookie).status
            except Exception:
                s = "erreur"
                cx.close()
                cx = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            with mu:
                statuts[s] = statuts.get(s, 0) + 1

    fils = [threading.Thread(target=lire, daemon=True) for _ in range(n)]
    for f in fils:
        f.start()
    for f in fils:
        f.join()
    file.put(statuts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--cartes", type=int, default=20000)
    p.add_argument("--lecteurs", type=int, default=40)
    p.add_argument("--muets", type=int, default=60)
    p.add_argument("--duree", type=float, default=8)
    a = p.parse_args()

    ca, cookieA = inscrire(a.port)
    cb, cookieB = inscrire(a.port)
    for debut in range(0, a.cartes, 5000):
        lot = [{"video_ref": f"v{i // 100}", "t": i % 100, "boite": 1, "statut": "en_cours"}
               for i in range(debut, min(a.cartes, debut + 5000))]
        r = demander(ca, "POST", "/v0/cartes/import", {"cartes": lot}, cookieA)
        if r.status != 200:
            raise SystemExit(f"import : {r.status}")
    ca.request("GET", "/v0/cartes", headers={"Cookie": cookieA})
    octets = len(ca.getresponse().read())

    # 1. The readers run in processes of their own, so the thread that times /moi does not wait on them.
    fin = time.time() + a.duree + 0.5
    file = multiprocessing.Queue()
    processus = [multiprocessing.Process(target=lecteurs,
                                         args=(a.port, cookieA, a.lecteurs // 4 + (i < a.lecteurs % 4), fin, file))
                 for i in range(4)]
    for pr in processus:
        pr.start()
    time.sleep(0.5)
    temps, moi = [], {}
    while time.time() < fin:
        debut = time.monotonic()
        try:
            s = demander(cb, "GET", "/v0/auth/moi", cookie=cookieB).status
        except Exception:
            s = "erreur"
            cb.close()
            cb = http.client.HTTPConnection("127.0.0.1", a.port, timeout=60)
        temps.append((time.monotonic() - debut) * 1000)
        moi[s] = moi.get(s, 0) + 1
        time.sleep(0.05)
    statuts = {}
    for _ in processus:
        for s, n in file.get().items():
            statuts[s] = statuts.get(s, 0) + n
    for pr in processus:
        pr.join()
    temps.sort()
    p95 = temps[max(0, -(-len(temps) * 95 // 100) - 1)] if temps else 0
    print(f"cartes={a.cartes} corps={octets} octets lecteurs={a.lecteurs} duree={a.duree}s "
          f"moi: n={len(temps)} mediane={statistics.median(temps):.1f}ms p95={p95:.1f}ms pire={temps[-1]:.1f}ms "
          f"statuts={moi} lectures={statuts}")

    # 2. Sockets that ask and never read.
    time.sleep(2)
    avant = rss(a.pid)
    muets = []
    requete = (f"GET /v0/cartes HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: {cookieA}\r\n\r\n").encode()
    for _ in range(a.muets):
        s = socket.create_connection(("127.0.0.1", a.port))
        s.sendall(requete)
        muets.append(s)
    pic = avant
    fin = time.time() + a.duree
    while time.time() < fin:
        pic = max(pic, rss(a.pid))
        time.sleep(0.1)
    print(f"muets={a.muets} rss_avant={avant} kio rss_pic={pic} kio croissance={(pic - avant) / 1024:.1f} Mio")
    for s in muets:
        s.close()


if __name__ == "__main__":
    main()
