"""What the load scripts of bench/flots share: one request, a signed-up account, the server's RSS,
a crowd looping on one route in processes of its own, and the timing of one account's /moi beside it."""
import http.client, json, multiprocessing, threading, time, uuid


def demander(c, methode, chemin, corps=None, cookie=None):
    entetes = {"Content-Type": "application/json"}
    if cookie:
        entetes["Cookie"] = cookie
    c.request(methode, chemin, body=json.dumps(corps) if corps is not None else None, headers=entetes)
    r = c.getresponse()
    r.read()
    return r


def inscrire(port, delai=60, email=None):
    """A new account's connection and session cookie (under `email`, or a fresh address)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=delai)
    email = email or f"bench-{uuid.uuid4().hex[:8]}@exemple.fr"
    r = demander(c, "POST", "/v0/auth/inscription", {"email": email, "mot_de_passe": "mot-de-passe-du-banc",
                                                     "prenom": "Banc", "attestation_18": True,
                                                     "conditions_version": "2026-12"})
    cookie = r.getheader("Set-Cookie", "").split(";")[0]
    if r.status != 201 or not cookie:
        raise SystemExit(f"inscription : {r.status}")
    return c, cookie


def rss_kio(pid, champ="VmRSS"):
    """A size from /proc/PID/status in KiB: the RSS, or another field (VmHWM, its highest)."""
    with open(f"/proc/{pid}/status") as f:
        for ligne in f:
            if ligne.startswith(champ + ":"):
                return int(ligne.split()[1])
    return 0


def _foule(port, clients, fin, file, requete, delai):
    statuts, mu = {}, threading.Lock()

    def boucler():
        cx = http.client.HTTPConnection("127.0.0.1", port, timeout=delai)
        while time.time() < fin:
            try:
                s = demander(cx, *requete).status
            except Exception:
                s = "erreur"
                cx.close()
                cx = http.client.HTTPConnection("127.0.0.1", port, timeout=delai)
            with mu:
                statuts[s] = statuts.get(s, 0) + 1

    fils = [threading.Thread(target=boucler, daemon=True) for _ in range(clients)]
    for f in fils:
        f.start()
    for f in fils:
        f.join()
    file.put(statuts)


def moi_sous_la_foule(port, cookie, clients, requete, duree, processus=4, delai=60):
    """For `duree` seconds, `clients` connections loop on `requete` (methode, chemin, corps, cookie),
    in processes of their own so that the thread timing /moi does not wait on them; returns the /moi
    times in ms (sorted), how /moi was answered, and how the crowd was."""
    fin = time.time() + duree + 0.5
    file = multiprocessing.Queue()
    lances = [multiprocessing.Process(target=_foule, args=(port, clients // processus + (i < clients % processus),
                                                           fin, file, requete, delai))
              for i in range(processus)]
    for pr in lances:
        pr.start()
    time.sleep(0.5)
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=delai)
    temps, moi = [], {}
    while time.time() < fin:
        debut = time.monotonic()
        try:
            s = demander(c, "GET", "/v0/auth/moi", cookie=cookie).status
        except Exception:
            s = "erreur"
            c.close()
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=delai)
        temps.append((time.monotonic() - debut) * 1000)
        moi[s] = moi.get(s, 0) + 1
        time.sleep(0.05)
    foule = recueillir(file, lances)
    temps.sort()
    return temps, moi, foule


def recueillir(file, lances):
    """The counts each of the processes `lances` put in `file`, summed, once they have all ended."""
    total = {}
    for _ in lances:
        for s, n in file.get().items():
            total[s] = total.get(s, 0) + n
    for pr in lances:
        pr.join()
    return total


def rss_pic_kio(pid, lances, debut):
    """The server's highest RSS, from `debut`, sampled every 50 ms while any of `lances` is alive."""
    pic = debut
    while any(pr.is_alive() for pr in lances):
        pic = max(pic, rss_kio(pid))
        time.sleep(0.05)
    return pic


def p95(temps):
    """The 95th percentile of sorted times, by nearest rank."""
    return temps[max(0, -(-len(temps) * 95 // 100) - 1)] if temps else 0
