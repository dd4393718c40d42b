#!/usr/bin/env python3
"""What clients that do not take their answers, or trickle their bodies, cost the server and the others.

  python3 bench/flots/ecoute.py --port 8481 --pid PID --tmpdir DIR [--comptes 10] [--cartes 20000]
                                [--sockets 1000] [--duree 15] [--debit 500] [--borne 1073741824]

Fills --comptes accounts with --cartes cards each, reference and label at their text bounds in '<'
(written "\\u003c" in the answer: a list of about 62 MB), signs up one more account, then:
1. --sockets sockets, spread over the accounts, ask for the list and never read, for --duree seconds;
2. they close, and --sockets sockets trickle a request body (2 KB every 1.5 s) for --duree seconds;
throughout both, one thread times a new client's GET /healthz and the other account's GET /v0/auth/moi
(each on a new connection), and another samples what the server holds: its RSS (/proc/PID/status)
plus the blocks of the files it holds open under --tmpdir (/proc/PID/fd: the answers' files are
unlinked); the highest is held against --borne plus 64 MiB;
3. one reader takes the whole list at --debit KB/s: its time, and whether it got it whole.
Nothing is asserted: the figures are reported; on a shared machine they are noisy.
"""
import argparse, http.client, json, os, resource, socket, threading, time

from commun import demander, inscrire, rss_kio

MIO = 1 << 20


def octets_tenus(pid, dossier):
    """The server's RSS plus what its open files under `dossier` hold on disk, in bytes."""
    disque = 0
    racine = f"/proc/{pid}/fd"
    for fd in os.listdir(racine):
        try:
            if os.readlink(f"{racine}/{fd}").startswith(dossier):
                disque += os.stat(f"{racine}/{fd}").st_blocks * 512
        except OSError:
            pass  # closed between the listing and the look
    return rss_kio(pid) * 1024, disque


def remplir(port, cookie, cartes):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    par_lot = 1500  # under the 1 MiB request body bound
    for debut in range(0, cartes, par_lot):
        lot = [{"video_ref": (f"v{i}" + "<" * 300)[:300], "t": 0, "label": "<" * 200, "boite": 1,
                "statut": "en_cours"} for i in range(debut, min(cartes, debut + par_lot))]
        r = demander(c, "POST", "/v0/cartes/import", {"cartes": lot}, cookie)
        if r.status != 200:
            raise SystemExit(f"import : {r.status}")


class Sondes:
    """A new client's /healthz and another account's /moi, each on a new connection, and the bytes held."""

    def __init__(self, port, pid, dossier, cookie):
        self.port, self.pid, self.dossier, self.cookie = port, pid, dossier, cookie
        self.fin = False
        self.pires = {"healthz": 0.0, "moi": 0.0}
        self.statuts = {"healthz": {}, "moi": {}}
        self.pic = (0, 0)
        self.fils = [threading.Thread(target=self.sonder, daemon=True),
                     threading.Thread(target=self.mesurer, daemon=True)]

    def une(self, nom, chemin, entetes):
        debut = time.monotonic()
        try:
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            c.request("GET", chemin, headers=entetes)
            r = c.getresponse()
            r.read()
            s = r.status
            c.close()
        except Exception:
            s = "erreur"
        ms = (time.monotonic() - debut) * 1000
        self.pires[nom] = max(self.pires[nom], ms)
        self.statuts[nom][s] = self.statuts[nom].get(s, 0) + 1

    def sonder(self):
        while not self.fin:
            self.une("healthz", "/healthz", {})
            self.une("moi", "/v0/auth/moi", {"Cookie": self.cookie})
            time.sleep(0.05)

    def mesurer(self):
        while not self.fin:
            memoire, disque = octets_tenus(self.pid, self.dossier)
            if memoire + disque > sum(self.pic):
                self.pic = (memoire, disque)
            time.sleep(0.1)

    def __enter__(self):
        for f in self.fils:
            f.start()
        return self

    def __exit__(self, *_):
        self.fin = True
        for f in self.fils:
            f.join()

    def rapport(self, borne):
        memoire, disque = self.pic
        limite = borne + 64 * MIO
        verdict = "ok" if memoire + disque < limite else "DÉPASSÉ"
        return (f"tenu_max={(memoire + disque) / MIO:.0f} Mio (rss {memoire / MIO:.0f} + fichiers {disque / MIO:.0f}) "
                f"borne+64={limite / MIO:.0f} Mio {verdict} ; healthz pire={self.pires['healthz']:.0f}ms "
                f"statuts={self.statuts['healthz']} ; moi pire={self.pires['moi']:.0f}ms statuts={self.statuts['moi']}")


def muette(port, requete):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # what the kernel takes for it stays small
    s.connect(("127.0.0.1", port))
    s.sendall(requete)
    return s


def statut_vu(s):
    """The status of the answer waiting in the socket, without taking it."""
    try:
        s.setblocking(False)
        debut = s.recv(32, socket.MSG_PEEK)
        return int(debut.split()[1]) if debut.startswith(b"HTTP/1.1 ") else "fermée"
    except BlockingIOError:
        return "rien"
    except OSError:
        return "fermée"


def lire_lentement(port, cookie, debit_ko):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    debut = time.monotonic()
    c.request("GET", "/v0/cartes", headers={"Cookie": cookie})
    r = c.getresponse()
    attendu = r.getheader("Content-Length")
    par_tranche = debit_ko * 1000 // 10
    recu, corps = 0, bytearray()
    try:
        while True:
            t = time.monotonic()
            morceau = r.read(par_tranche)
            if not morceau:
                break
            corps += morceau
            recu += len(morceau)
            time.sleep(max(0.0, 0.1 - (time.monotonic() - t)))
    except (http.client.HTTPException, OSError) as e:
        return r.status, recu, time.monotonic() - debut, f"non, coupée ({type(e).__name__})"
    duree = time.monotonic() - debut
    try:
        json.loads(corps)
    except ValueError:
        return r.status, recu, duree, "non, JSON illisible"
    return r.status, recu, duree, "oui" if attendu is None or int(attendu) == recu else "non, courte"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8481)
    p.add_argument("--pid", type=int, required=True)
    p.add_argument("--tmpdir", required=True)
    p.add_argument("--comptes", type=int, default=10)
    p.add_argument("--cartes", type=int, default=20000)
    p.add_argument("--sockets", type=int, default=1000)
    p.add_argument("--duree", type=float, default=15)
    p.add_argument("--debit", type=int, default=500)
    p.add_argument("--borne", type=int, default=1 << 30)
    a = p.parse_args()
    dur = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (dur, dur))
    dossier = os.path.realpath(a.tmpdir)

    cookies = []
    for _ in range(a.comptes):
        _, cookie = inscrire(a.port)
        remplir(a.port, cookie, a.cartes)
        cookies.append(cookie)
    _, autre = inscrire(a.port)
    c = http.client.HTTPConnection("127.0.0.1", a.port, timeout=120)
    c.request("GET", "/v0/cartes", headers={"Cookie": cookies[0]})
    octets = len(c.getresponse().read())
    c.close()
    print(f"comptes={a.comptes} cartes={a.cartes} liste={octets / 1e6:.1f} Mo sockets={a.sockets} duree={a.duree}s")

    # 1. Asked for and never read.
    with Sondes(a.port, a.pid, dossier, autre) as sondes:
        muettes = []
        for i in range(a.sockets):
            try:
                muettes.append(muette(a.port, f"GET /v0/cartes HTTP/1.1\r\nHost: x\r\nCookie: {cookies[i % a.comptes]}"
                                              "\r\n\r\n".encode()))
            except OSError:
                pass
        time.sleep(a.duree)
        vus = {}
        for s in muettes:
            k = statut_vu(s)
            vus[k] = vus.get(k, 0) + 1
    print(f"non lues : {len(muettes)} ouvertes, à la fin {vus} ; {sondes.rapport(a.borne)}")
    for s in muettes:
        s.close()
    # The allocator gives the pages freed back after its decay time (10 s): the next figures are the
    # bodies' own, not what the answers left.
    time.sleep(12)

    # 2. Bodies that trickle.
    with Sondes(a.port, a.pid, dossier, autre) as sondes:
        corps = []
        for _ in range(a.sockets):
            try:
                s = socket.create_connection(("127.0.0.1", a.port))
                s.sendall(b"POST /v0/auth/connexion HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                          b"Content-Length: 1000000\r\n\r\n{\"email\":\"")
                corps.append(s)
            except OSError:
                pass
        fin, coupes = time.time() + a.duree, 0
        while time.time() < fin:
            for s in list(corps):
                try:
                    s.send(b"a" * 2048, socket.MSG_DONTWAIT)
                except OSError:
                    corps.remove(s)
                    coupes += 1
                    s.close()
            time.sleep(1.5)
    print(f"corps au goutte-à-goutte : {len(corps)} encore ouverts, {coupes} fermés ; {sondes.rapport(a.borne)}")
    for s in corps:
        s.close()
    time.sleep(2)

    # 3. A slow reader takes the whole list.
    statut, recu, duree, entier = lire_lentement(a.port, cookies[0], a.debit)
    print(f"lecteur à {a.debit} Ko/s : statut {statut}, {recu / 1e6:.1f} Mo en {duree:.0f} s, entière : {entier}")


if __name__ == "__main__":
    main()
