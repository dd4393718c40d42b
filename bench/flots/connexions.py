#!/usr/bin/env python3
"""Latency of a signed-in route while a crowd of clients loops on the sign-in route.

  python3 bench/flots/connexions.py --port 8481 [--clients 320] [--duree 8]

Signs one account up (or in), then for --duree seconds --clients threads each loop
POST /v0/auth/connexion with a wrong password while one thread times GET /v0/auth/moi. Prints the
median, 95th percentile and worst time of /moi, how its answers were spread, and how the sign-ins
were answered. Nothing is asserted: the figures are reported.
"""
import argparse, http.client, json, multiprocessing, statistics, threading, time, uuid


def demander(c, methode, chemin, corps=None, cookie=None):
    entetes = {"Content-Type": "application/json"}
    if cookie:
        entetes["Cookie"] = cookie
    c.request(methode, chemin, body=json.dumps(corps) if corps is not None else None, headers=entetes)
    r = c.getresponse()
    r.read()
    return r


def foule(port, clients, fin, file):
    statuts, mu = {}, threading.Lock()

    def inonder():
        cx = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        while time.time() < fin:
            try:
                s = demander(cx, "POST", "/v0/auth/connexion", {"email": "inconnu@exemple.fr", "mot_de_passe": "x" * 12}).status
            except Exception:
                s = "erreur"
                cx.close()
                cx = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            with mu:
                statuts[s] = statuts.get(s, 0) + 1

    fils = [threading.Thread(target=inonder, daemon=True) for _ in range(clients)]
    for f in fils:
        f.start()
    for f in fils:
        f.join()
    file.put(statuts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--clients", type=int, default=320)
    p.add_argument("--duree", type=float, default=8)
    a = p.parse_args()

    email = f"bench-{uuid.uuid4().hex[:8]}@exemple.fr"
    c = http.client.HTTPConnection("127.0.0.1", a.port, timeout=30)
    r = demander(c, "POST", "/v0/auth/inscription", {"email": email, "mot_de_passe": "mot-de-passe-du-banc",
                                                     "prenom": "Banc", "attestation_18": True,
                                                     "conditions_version": "2026-12"})
    cookie = r.getheader("Set-Cookie", "").split(";")[0]
    if r.status != 201 or not cookie:
        raise SystemExit(f"inscription : {r.status}")

    # The crowd runs in processes of its own, so the thread that times /moi does not wait on it.
    fin = time.time() + a.duree + 0.5
    file = multiprocessing.Queue()
    processus = [multiprocessing.Process(target=foule, args=(a.port, a.clients // 8 + (i < a.clients % 8), fin, file))
                 for i in range(8)]
    for pr in processus:
        pr.start()
    time.sleep(0.5)
    temps, moi = [], {}
    while time.time() < fin:
        debut = time.monotonic()
        try:
            s = demander(c, "GET", "/v0/auth/moi", cookie=cookie).status
        except Exception:
            s = "erreur"
            c.close()
            c = http.client.HTTPConnection("127.0.0.1", a.port, timeout=30)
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
    p95 = temps[int(len(temps) * 0.95) - 1] if temps else 0
    print(f"clients={a.clients} duree={a.duree}s moi: n={len(temps)} mediane={statistics.median(temps):.1f}ms "
          f"p95={p95:.1f}ms pire={temps[-1]:.1f}ms statuts={moi} connexions={statuts}")


if __name__ == "__main__":
    main()
