#!/usr/bin/env python3
"""What one account's whole list costs the others: time of another account's /moi, and memory.

  python3 bench/flots/listes_du_compte.py --port 8481 --pid PID [--cartes 20000] [--lecteurs 40]
                                          [--muets 60] [--duree 8] [--pleines]
  python3 bench/flots/listes_du_compte.py --port 8481 --pid PID --comptes 10 [--foules 8,60] [--duree 8]

Signs two accounts up, imports --cartes cards into the first (by imports of 5,000, of 500 with --pleines;
each card's reference and label at their text bounds, the largest list the bound allows), then:
1. for --duree seconds, --lecteurs clients of the first account loop GET /v0/cartes while one thread
   times GET /v0/auth/moi of the second account: median, 95th percentile and worst, and how the
   readers were answered (200, or 429 past the account's handler places);
2. --muets sockets of the first account send GET /v0/cartes and never read: the server's RSS (from
   /proc/PID/status) before, at its highest over the next --duree seconds, and the growth; then what
   it still holds above the start 12 s later, the sockets still open and unread (the burst's freed
   pages returned by then).

With --comptes N, instead: signs N accounts up, fills each with --cartes cards whose reference and label
are at their text bounds in '<' (written "\\u003c": a list of about 62 MB), reads each list once for its
size, then
1. for each crowd size C of --foules, C clients at once, spread over the accounts, loop GET /v0/cartes
   for --duree seconds, each answer taken as fast as the loopback goes (a refused client waits its
   Retry-After): the server's RSS before, its highest (VmRSS every 50 ms, and VmHWM reset at the
   start), the growth, and how the answers came: whole (200 at the list's size), short, refused
   (429/503), failed, the bytes taken and the time until the last answer ended;
2. one reader alone takes the first account's list at full speed, three times: the median time, and
   the median wait for the answer's head.

Nothing is asserted: the figures are reported; on a shared machine they are noisy.
"""
import argparse, http.client, multiprocessing, os, socket, statistics, threading, time

from commun import demander, inscrire, moi_sous_la_foule, p95, recueillir, rss_kio, rss_pic_kio
from ecoute import remplir

MIO = 1 << 20


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--cartes", type=int, default=20000)
    p.add_argument("--lecteurs", type=int, default=40)
    p.add_argument("--muets", type=int, default=60)
    p.add_argument("--duree", type=float, default=8)
    p.add_argument("--pleines", action="store_true")
    p.add_argument("--comptes", type=int, default=0, help="the crowds' phase over that many full accounts")
    p.add_argument("--foules", default="8,60", help="the crowds' sizes, one after the other")
    a = p.parse_args()
    if a.comptes:
        foules(a)
        return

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


def prendre(cx, cookie, tampon):
    """One GET /v0/cartes on `cx`, its body taken at once: its status, its length, its Retry-After and
    when (time.monotonic) its head came."""
    cx.request("GET", "/v0/cartes", headers={"Cookie": cookie})
    r = cx.getresponse()
    tete, longueur = time.monotonic(), 0
    while n := r.readinto(tampon):
        longueur += n
    return r.status, longueur, r.getheader("Retry-After"), tete


def _lecteurs(port, comptes, fin, file):
    """Clients of `comptes` ((cookie, the list's size), one each) looping on the list until `fin`."""
    issues, mu = {}, threading.Lock()

    def boucler(cookie, taille):
        cx, tampon = http.client.HTTPConnection("127.0.0.1", port, timeout=120), memoryview(bytearray(MIO))
        while time.time() < fin:
            attente, longueur = None, 0
            try:
                statut, longueur, attente, _ = prendre(cx, cookie, tampon)
                issue = ("entières" if longueur == taille else "courtes") if statut == 200 else \
                    "refusées" if statut in (429, 503) else str(statut)
            except Exception:
                issue = "échouées"
                cx.close()
                cx = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            with mu:
                issues[issue] = issues.get(issue, 0) + 1
                issues["octets"] = issues.get("octets", 0) + longueur
            if issue == "refusées":
                time.sleep(min(float(attente or 1), max(0.0, fin - time.time())))

    fils = [threading.Thread(target=boucler, args=c, daemon=True) for c in comptes]
    for f in fils:
        f.start()
    for f in fils:
        f.join()
    file.put(issues)


def foules(a):
    cookies = []
    for _ in range(a.comptes):
        _, cookie = inscrire(a.port, delai=120)
        remplir(a.port, cookie, a.cartes)
        cookies.append(cookie)
    foules_sur(a.port, a.pid, cookies, a.foules, a.duree)


def foules_sur(port, pid, cookies, tailles, duree_foule):
    """The crowds of `tailles` ("8,60") over the lists of `cookies`' accounts, each for `duree_foule`
    seconds, then one reader alone on the first list (bench/flots/ecoute.py's phase 6 too)."""
    comptes = []
    for cookie in cookies:
        cx = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        statut, taille, _, _ = prendre(cx, cookie, memoryview(bytearray(MIO)))
        if statut != 200:
            raise SystemExit(f"liste : {statut}")
        comptes.append((cookie, taille))
        cx.close()
    print(f"comptes={len(comptes)} liste={comptes[0][1] / 1e6:.1f} Mo duree={duree_foule}s")

    # 1. Crowds taking the lists whole, as fast as they can.
    for clients in (int(x) for x in tailles.split(",")):
        time.sleep(12)  # the allocator gives the pages freed before back after its decay time (10 s)
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # VmHWM starts again from the RSS of now
            hwm_remis = True
        except OSError:
            hwm_remis = False
        avant, debut = rss_kio(pid), time.monotonic()
        fin = time.time() + duree_foule
        processus = max(1, min(clients, os.cpu_count() or 1))
        file = multiprocessing.Queue()
        parts = [[comptes[k % len(comptes)] for k in range(i, clients, processus)] for i in range(processus)]
        lances = [multiprocessing.Process(target=_lecteurs, args=(port, part, fin, file)) for part in parts]
        for pr in lances:
            pr.start()
        pic = rss_pic_kio(pid, lances, avant)
        duree = time.monotonic() - debut
        issues = recueillir(file, lances)
        octets = issues.pop("octets", 0)
        hwm = rss_kio(pid, "VmHWM") if hwm_remis else None
        haut = max(pic, hwm or 0)
        print(f"foule={clients} rss_avant={avant / 1024:.0f} Mio rss_pic={pic / 1024:.0f} Mio "
              f"vmhwm={f'{hwm / 1024:.0f} Mio' if hwm else 'non remis'} croissance={(haut - avant) / 1024:.0f} Mio "
              f"réponses={dict(sorted(issues.items()))} {octets / 1e6:.0f} Mo pris en {duree:.1f} s")

    # 2. One reader alone, at the loopback's pace.
    cookie, taille = comptes[0]
    temps, tetes, vues = [], [], []
    for _ in range(3):
        cx = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        debut = time.monotonic()
        statut, longueur, _, tete = prendre(cx, cookie, memoryview(bytearray(MIO)))
        temps.append(time.monotonic() - debut)
        tetes.append(tete - debut)
        vues.append("entière" if statut == 200 and longueur == taille else f"{statut} {longueur} octets")
        cx.close()
    duree = statistics.median(temps)
    print(f"seul à pleine vitesse : {taille / 1e6:.1f} Mo, médiane {duree:.3f} s ({taille / 1e6 / duree:.0f} Mo/s) "
          f"sur {', '.join(f'{t:.3f}' for t in temps)} s, tête après {statistics.median(tetes) * 1000:.0f} ms ; "
          f"{', '.join(vues)}")


if __name__ == "__main__":
    main()
