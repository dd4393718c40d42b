#!/usr/bin/env python3
"""What clients that do not take their answers, take them slowly, or trickle their bodies, cost the
server and the others.

  python3 bench/flots/ecoute.py --port 8481 --pid PID --tmpdir DIR [--comptes 10] [--cartes 20000]
                                [--sockets 1000] [--duree 15] [--debit 500] [--borne 1073741824]
                                [--comptes-lents 13] [--lentes 1000] [--lent 1] [--rapide 1000]
                                [--phases 1,2,3,4,5,6]

Fills max(--comptes, --comptes-lents) accounts with --cartes cards each, reference and label at their
text bounds in '<' (written "\\u003c" in the answer: a list of about 62 MB), signs up one more
account (filled the same way for phase 4) and, for phases 4 and 5, one whose free text is at its bound
in composite sessions' intentions in '<' (an export of about 200 MB), then:
1. --sockets sockets, spread over the first --comptes accounts, ask for the list and never read, for
   --duree seconds;
2. they close, and --sockets sockets trickle a request body (2 KB every 1.5 s) for --duree seconds;
throughout both, one thread times a new client's GET /healthz and the other account's GET /v0/auth/moi
(each on a new connection), and another samples what the server holds: its RSS (/proc/PID/status)
plus the blocks of the files it holds open under --tmpdir (/proc/PID/fd: the answers' files are
unlinked); the highest is held against --borne plus 64 MiB;
3. one reader takes the first account's whole list at --debit KB/s: its time, and whether it got it whole;
4. --lentes sockets of --comptes-lents accounts take their answers at --lent KB/s each, one export per
   account and the card list on the others, each asking again on a new connection --relance seconds
   after its answer ended (whole, cut or refused); 15 s later, beside them, one reader takes the other
   account's list and one the 200 MB export, each at --rapide KB/s (asking again after Retry-After
   when refused, 30 times at most); the phase lasts until both are done, probed and sampled as above:
   how the slow answers ended, and whether the two came whole;
5. the 200 MB export taken three times at full speed on the loopback, timed;
6. crowds of 8, then 60, clients taking the first --comptes accounts' lists whole at full speed for 6 s
   each (RSS before, at the peak, its growth, how the answers came), then one reader alone on the first
   list, timed (bench/flots/listes_du_compte.py's crowds).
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
        self.pic, self.disque_max = (0, 0), 0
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
            self.disque_max = max(self.disque_max, disque)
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
                f"borne+64={limite / MIO:.0f} Mio {verdict}, fichiers au plus {self.disque_max / MIO:.0f} Mio ; "
                f"healthz pire={self.pires['healthz']:.0f}ms "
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


def lire(port, cookie, debit_ko=None, chemin="/v0/cartes", essais=1):
    """One reader of `chemin` at `debit_ko` KB/s (None: as fast as the loopback goes), asking again after
    Retry-After when refused, `essais` times at most: its status, the bytes taken, its time from its
    last try, and whether the answer came whole (its length, its last chunk, its JSON) or how often it
    was refused."""
    for essai in range(1, essais + 1):
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        debut = time.monotonic()
        c.request("GET", chemin, headers={"Cookie": cookie})
        r = c.getresponse()
        if r.status == 200:
            break
        r.read()
        c.close()
        if r.status not in (429, 503) or essai == essais:
            return r.status, 0, time.monotonic() - debut, f"non, refusée {essai} fois"
        time.sleep(float(r.getheader("Retry-After", "1")))
    refus = f" après {essai - 1} refus" if essai > 1 else ""
    attendu = r.getheader("Content-Length")
    par_tranche = debit_ko * 1000 // 10 if debit_ko else 1 << 20
    recu, corps = 0, bytearray()
    try:
        while True:
            t = time.monotonic()
            morceau = r.read(par_tranche)
            if not morceau:
                break
            corps += morceau
            recu += len(morceau)
            if debit_ko:
                time.sleep(max(0.0, 0.1 - (time.monotonic() - t)))
    except (http.client.HTTPException, OSError, ValueError) as e:  # ValueError: a chunk size cut short
        return r.status, recu, time.monotonic() - debut, f"non, coupée ({type(e).__name__}){refus}"
    duree = time.monotonic() - debut
    try:
        json.loads(corps)
    except ValueError:
        return r.status, recu, duree, "non, JSON illisible" + refus
    return r.status, recu, duree, ("oui" if attendu is None or int(attendu) == recu else "non, courte") + refus


def remplir_texte(port, cookie):
    """Composite sessions whose intentions, in '<', bring the account's free text to its bound (507)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    passages, taille, i = 95, 10000, 0  # a request under the 1 MiB body bound
    while taille >= 16:
        c.request("POST", "/v0/seances-composees", body=json.dumps({"nom": f"s{i}"}),
                  headers={"Content-Type": "application/json", "Cookie": cookie})
        r = c.getresponse()
        corps = r.read()
        if r.status == 507:
            break
        if r.status != 201:
            raise SystemExit(f"séance composée : {r.status}")
        seance, i = json.loads(corps)["id"], i + 1
        while taille >= 16:
            lot = {"passages": [{"video_ref": "r", "intention": "<" * taille}] * passages}
            r = demander(c, "PUT", f"/v0/seances-composees/{seance}/passages", lot, cookie)
            if r.status == 200:
                break
            if r.status != 507:
                raise SystemExit(f"passages : {r.status}")
            passages, taille = (passages // 2, taille) if passages > 1 else (1, taille // 2)


class Lente:
    """One socket taking its answer a few bytes at a time; once the answer ended (whole, cut or refused)
    the socket closes, and another asks again `relance` seconds later."""

    def __init__(self, port, requete, sorte):
        self.port, self.requete, self.sorte = port, requete, sorte
        self.s, self.relance = None, 0.0

    def ouvrir(self, bilan):
        s = socket.socket()
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # what the kernel takes for it stays small
            s.settimeout(5)
            s.connect(("127.0.0.1", self.port))
            s.sendall(self.requete)
            s.setblocking(False)
        except OSError:
            s.close()
            bilan[self.sorte, "connexion impossible"] = bilan.get((self.sorte, "connexion impossible"), 0) + 1
            return
        self.s, self.tete, self.statut, self.longueur, self.morcelee = s, b"", None, None, False
        self.corps, self.fin = 0, b""
        bilan[self.sorte, "demandes"] = bilan.get((self.sorte, "demandes"), 0) + 1

    def entiere(self):
        if self.statut is None:
            return False
        return self.corps >= self.longueur if self.longueur is not None else self.morcelee and self.fin == b"0\r\n\r\n"

    def finir(self, bilan, maintenant, relance):
        if self.statut is None:
            issue = "fermée sans tête"
        elif self.statut != 200:
            issue = str(self.statut)
        else:
            issue = "200 entière" if self.entiere() else "200 coupée"
        bilan[self.sorte, issue] = bilan.get((self.sorte, issue), 0) + 1
        self.s.close()
        self.s, self.relance = None, maintenant + relance

    def tour(self, budget, bilan, maintenant, relance):
        if self.s is None:
            if maintenant >= self.relance:
                self.ouvrir(bilan)
            return 0
        try:
            lu = self.s.recv(budget)
        except BlockingIOError:
            return 0
        except OSError:
            lu = b""
        if lu and self.statut is None:
            self.tete += lu
            if b"\r\n\r\n" not in self.tete:
                return len(lu)
            tete, _, lu = self.tete.partition(b"\r\n\r\n")
            lignes = tete.decode("latin-1").split("\r\n")
            self.statut = int(lignes[0].split()[1])
            for ligne in lignes[1:]:
                nom, _, valeur = ligne.partition(":")
                if nom.lower() == "content-length":
                    self.longueur = int(valeur)
                elif nom.lower() == "transfer-encoding":
                    self.morcelee = "chunked" in valeur.lower()
        self.corps += len(lu)
        self.fin = (self.fin + lu)[-5:]
        if not lu or self.entiere():
            self.finir(bilan, maintenant, relance)
        return len(lu)


class Lentes:
    """Sockets taking their answers at `ko` KB/s each, in one thread that gives each its share once a second."""

    def __init__(self, lentes, ko, relance):
        self.lentes, self.budget, self.relance = lentes, ko * 1000, relance
        self.bilan, self.octets, self.fin = {}, 0, threading.Event()
        self.fil = threading.Thread(target=self.tourner, daemon=True)

    def tourner(self):
        while not self.fin.is_set():
            debut = time.monotonic()
            for l in self.lentes:
                self.octets += l.tour(self.budget, self.bilan, debut, self.relance)
            self.fin.wait(max(0.0, 1.0 - (time.monotonic() - debut)))

    def __enter__(self):
        self.fil.start()
        return self

    def __exit__(self, *_):
        self.fin.set()
        self.fil.join()
        for l in self.lentes:
            if l.s is not None:
                l.s.close()

    def rapport(self):
        sortes = sorted({sorte for sorte, _ in self.bilan})
        return " ; ".join(f"{sorte} " + ", ".join(f"{issue} {n}" for (s, issue), n in sorted(self.bilan.items())
                                                 if s == sorte) for sorte in sortes)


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
    p.add_argument("--comptes-lents", type=int, default=13)
    p.add_argument("--lentes", type=int, default=1000)
    p.add_argument("--lent", type=int, default=1, help="KB/s of each slow socket")
    p.add_argument("--relance", type=float, default=5, help="seconds before an ended slow answer is asked again")
    p.add_argument("--rapide", type=int, default=1000, help="KB/s of the list's and the export's readers")
    p.add_argument("--phases", default="1,2,3,4,5,6")
    a = p.parse_args()
    phases = {int(x) for x in a.phases.split(",")}
    dur = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (dur, dur))
    dossier = os.path.realpath(a.tmpdir)

    cookies = []
    for _ in range(max(a.comptes, a.comptes_lents if 4 in phases else 0)):
        _, cookie = inscrire(a.port)
        remplir(a.port, cookie, a.cartes)
        cookies.append(cookie)
    _, autre = inscrire(a.port)
    if 4 in phases:
        remplir(a.port, autre, a.cartes)
    if phases & {4, 5}:
        _, plein = inscrire(a.port)
        remplir_texte(a.port, plein)
    c = http.client.HTTPConnection("127.0.0.1", a.port, timeout=120)
    c.request("GET", "/v0/cartes", headers={"Cookie": cookies[0]})
    octets = len(c.getresponse().read())
    c.close()
    print(f"comptes={len(cookies)} cartes={a.cartes} liste={octets / 1e6:.1f} Mo sockets={a.sockets} duree={a.duree}s")

    if 1 in phases:
        non_lues(a, cookies[:a.comptes], dossier, autre)
    if 2 in phases:
        corps_lents(a, dossier, autre)
    if 3 in phases:
        # 3. A slow reader takes the whole list.
        statut, recu, duree, entier = lire(a.port, cookies[0], a.debit)
        print(f"lecteur à {a.debit} Ko/s : statut {statut}, {recu / 1e6:.1f} Mo en {duree:.0f} s, entière : {entier}")
    if 4 in phases:
        lecteurs_lents(a, cookies[:a.comptes_lents], dossier, autre, plein)
    if 5 in phases:
        # 5. The export at the loopback's pace, alone.
        for _ in range(3):
            statut, recu, duree, entier = lire(a.port, plein, chemin="/v0/auth/moi/export")
            print(f"export à pleine vitesse : statut {statut}, {recu / 1e6:.1f} Mo en {duree:.2f} s "
                  f"({recu / 1e6 / max(duree, 1e-9):.0f} Mo/s), entier : {entier}")
    if 6 in phases:
        from listes_du_compte import foules_sur  # here: that file imports this one
        foules_sur(a.port, a.pid, cookies[:a.comptes], "8,60", 6)


def non_lues(a, cookies, dossier, autre):
    # 1. Asked for and never read.
    with Sondes(a.port, a.pid, dossier, autre) as sondes:
        muettes = []
        for i in range(a.sockets):
            try:
                requete = f"GET /v0/cartes HTTP/1.1\r\nHost: x\r\nCookie: {cookies[i % len(cookies)]}\r\n\r\n"
                muettes.append(muette(a.port, requete.encode()))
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


def corps_lents(a, dossier, autre):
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


def lecteurs_lents(a, cookies, dossier, autre, plein):
    # 4. Slow readers of long answers, and beside them two readers at a useful pace.
    lentes = []
    for i in range(a.lentes):
        chemin, sorte = ("/v0/auth/moi/export", "exports") if i < len(cookies) else ("/v0/cartes", "listes")
        requete = f"GET {chemin} HTTP/1.1\r\nHost: x\r\nCookie: {cookies[i % len(cookies)]}\r\n\r\n"
        lentes.append(Lente(a.port, requete.encode(), sorte))
    lus = {}

    def lecteur(nom, cookie, chemin):
        lus[nom] = lire(a.port, cookie, a.rapide, chemin, essais=30)

    avant = octets_tenus(a.pid, dossier)  # on the memory store, the RSS holds the records themselves
    debut = time.monotonic()
    with Sondes(a.port, a.pid, dossier, autre) as sondes, Lentes(lentes, a.lent, a.relance) as trainards:
        time.sleep(15)  # every slow answer past its first window, when it may be cut
        fils = [threading.Thread(target=lecteur, args=("liste", autre, "/v0/cartes")),
                threading.Thread(target=lecteur, args=("export", plein, "/v0/auth/moi/export"))]
        for f in fils:
            f.start()
        for f in fils:
            f.join()
    print(f"lentes à {a.lent} Ko/s : {a.lentes} sockets de {len(cookies)} comptes pendant "
          f"{time.monotonic() - debut:.0f} s, {trainards.octets / 1e6:.1f} Mo pris "
          f"(rss avant {avant[0] / MIO:.0f} Mio, fichiers {avant[1] / MIO:.0f}) ; {trainards.rapport()}")
    for nom in ("liste", "export"):
        statut, recu, duree, entier = lus[nom]
        print(f"  {nom} à {a.rapide} Ko/s : statut {statut}, {recu / 1e6:.1f} Mo en {duree:.0f} s, "
              f"entière : {entier}")
    print(f"  {sondes.rapport(a.borne)}")
    time.sleep(12)  # as after phase 1: what the allocator keeps of the answers goes back


if __name__ == "__main__":
    main()
