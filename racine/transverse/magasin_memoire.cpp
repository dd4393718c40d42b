#include "racine/transverse/magasin_memoire.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <vector>

#include "internal/socle/ascii.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/solo/stockage.hpp"
#include "internal/solo/vocabulaires.hpp"
#include "plateforme/client/sigv4.hpp"
#include "plateforme/http/serveur.hpp"
#include "racine/enveloppes.hpp"

namespace {

using Temps = std::chrono::system_clock::time_point;

constexpr std::string_view kPrefixe = "/magasin-memoire/";
constexpr std::string_view kAdresseUtilisee = "adresse de dépôt déjà utilisée";
constexpr std::string_view kEnvoiEnCours = "un autre envoi vers cet objet est en cours";
constexpr std::string_view kAuDelaDuPlafond = "objet au-delà du plafond du magasin mémoire";

std::int64_t SecondesUnix(Temps t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string Signer(std::string_view secret, std::string_view methode, std::string_view cle, std::string_view expire,
                   std::string_view unique, std::string_view type) {
  return EncoderHex(
      plateforme::HmacSha256(secret, fmt::format("{}\n{}\n{}\n{}\n{}", methode, cle, expire, unique, type)));
}

std::optional<std::int64_t> Entier(std::string_view s) {
  if (s.empty() || s.size() > 18) { return std::nullopt; }
  std::int64_t v = 0;
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || fin != s.data() + s.size() || v < 0) { return std::nullopt; }
  return v;
}

// "Mon, 02 Jan 2006 15:04:05 GMT".
std::string DateHTTP(Temps t) {
  static constexpr std::string_view kJours[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMois[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kJours[tm.tm_wday], tm.tm_mday, kMois[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The three forms HTTP/1.1 lets a client send: IMF-fixdate, RFC 850 and asctime.
std::optional<std::int64_t> LireDateHTTP(std::string_view v) {
  const std::string texte(v);
  for (const char* forme : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* fin = strptime(texte.c_str(), forme, &tm);
    if (fin && *fin == '\0') { return static_cast<std::int64_t>(timegm(&tm)); }
  }
  return std::nullopt;
}

// Whether a list of entity tags holds "*". This store gives no ETag, so "*" is the only one that
// can match.
bool ContientEtoile(std::string_view liste) {
  while (!liste.empty()) {
    auto virgule = liste.find(',');
    if (RognerASCII(liste.substr(0, virgule)) == "*") { return true; }
    if (virgule == std::string_view::npos) { break; }
    liste.remove_prefix(virgule + 1);
  }
  return false;
}

enum class Condition { Aucune, Vraie, Fausse };

struct Plage {
  std::int64_t debut = 0;
  std::int64_t longueur = 0;
};

enum class LecturePlages { Ok, Illisible, HorsObjet };

// "bytes=a-b, c-, -n": ranges starting past the end are dropped; none left is HorsObjet (416 with
// the size), a malformed header is Illisible (416 without).
LecturePlages LirePlages(std::string_view s, std::int64_t taille, std::vector<Plage>& plages) {
  constexpr std::string_view kUnite = "bytes=";
  if (s.substr(0, kUnite.size()) != kUnite) { return LecturePlages::Illisible; }
  s.remove_prefix(kUnite.size());
  bool horsObjet = false;
  while (true) {
    auto virgule = s.find(',');
    std::string_view morceau = RognerASCII(s.substr(0, virgule));
    if (!morceau.empty()) {
      auto tiret = morceau.find('-');
      if (tiret == std::string_view::npos) { return LecturePlages::Illisible; }
      std::string_view debut = RognerASCII(morceau.substr(0, tiret)), fin = RognerASCII(morceau.substr(tiret + 1));
      Plage p;
      if (debut.empty()) {
        auto n = Entier(fin);
        if (!n) { return LecturePlages::Illisible; }
        if (*n == 0) {
          // The last zero bytes: nothing to send.
          horsObjet = true;
        } else {
          p.debut = taille - std::min(*n, taille);
          p.longueur = taille - p.debut;
          if (p.longueur == 0) {
            horsObjet = true;
          } else {
            plages.push_back(p);
          }
        }
      } else {
        auto a = Entier(debut);
        if (!a) { return LecturePlages::Illisible; }
        if (*a >= taille) {
          horsObjet = true;
        } else {
          p.debut = *a;
          if (fin.empty()) {
            p.longueur = taille - p.debut;
          } else {
            auto b = Entier(fin);
            if (!b || *b < *a) { return LecturePlages::Illisible; }
            p.longueur = std::min(*b, taille - 1) - p.debut + 1;
          }
          plages.push_back(p);
        }
      }
    }
    if (virgule == std::string_view::npos) { break; }
    s.remove_prefix(virgule + 1);
  }
  if (plages.empty() && horsObjet) { return LecturePlages::HorsObjet; }
  return LecturePlages::Ok;
}

void EnTetesCORS(Reponse& w) {
  w.DefinirEnTete("Access-Control-Allow-Origin", "*");
  w.DefinirEnTete("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
  w.DefinirEnTete("Access-Control-Allow-Headers", "Content-Type");
  w.DefinirEnTete("Access-Control-Max-Age", "600");
}

}  // namespace

magasinMemoire::magasinMemoire(std::string base, Horloge horloge)
    : magasinMemoire(std::move(base), std::move(horloge), plateforme::OptionsServeur{}.DelaiCorps) {}

magasinMemoire::magasinMemoire(std::string base, Horloge horloge, std::chrono::milliseconds delaiCorps)
    : base_(std::move(base)), horloge_(std::move(horloge)), secret_(OctetsAleatoires(32)), delaiCorps_(delaiCorps) {}

std::string magasinMemoire::Adresse(std::string_view methode, const std::string& cle, std::chrono::seconds ttl,
                                    std::string_view unique, std::string_view type) const {
  const std::string expire = std::to_string(SecondesUnix(horloge_()) + ttl.count());
  std::string liees;
  if (!unique.empty()) {
    liees = fmt::format("&type={}&unique={}", plateforme::EncoderSigV4(type, false), unique);
  }
  return fmt::format("{}{}{}?expire={}{}&signature={}", base_, kPrefixe, plateforme::EncoderSigV4(cle, true), expire,
                     liees, Signer(secret_, methode, cle, expire, unique, type));
}

bool magasinMemoire::AdresseValide(const Requete& r, std::string_view methode, const std::string& cle) const {
  const std::string expire = r.ParametreRequete("expire");
  const auto echeance = Entier(expire);
  if (!echeance || *echeance < SecondesUnix(horloge_())) { return false; }
  return EgalEnTempsConstant(r.ParametreRequete("signature"), Signer(secret_, methode, cle, expire,
                                                                     r.ParametreRequete("unique"),
                                                                     r.ParametreRequete("type")));
}

std::shared_ptr<const magasinMemoire::objetMemoire> magasinMemoire::Trouver(const std::string& cle) {
  std::lock_guard verrou(mu_);
  auto it = objets_.find(cle);
  return it == objets_.end() ? nullptr : it->second;
}

std::expected<std::string, Erreur> magasinMemoire::URLDepot(const Contexte&, const std::string& cle,
                                                            const std::string&, std::chrono::seconds ttl) {
  return Adresse("PUT", cle, ttl);
}

std::expected<solo::AdresseDeDepot, Erreur> magasinMemoire::URLDepotUnique(const Contexte&, const std::string& cle,
                                                                          const std::string& typeContenu,
                                                                          std::int64_t tailleMax,
                                                                          std::chrono::seconds ttl) {
  const std::string unique = EncoderHex(OctetsAleatoires(16));
  {
    // A newer address for the key replaces the one not used yet.
    std::lock_guard verrou(mu_);
    depotsUniques_[cle] = depotOuvert{.unique = unique, .tailleMax = tailleMax};
  }
  return solo::AdresseDeDepot{.URL = Adresse("PUT", cle, ttl, unique, typeContenu),
                              .EnTetes = {{"Content-Type", typeContenu}}};
}

std::expected<std::string, Erreur> magasinMemoire::URLLecture(const Contexte&, const std::string& cle,
                                                              std::chrono::seconds ttl) {
  return Adresse("GET", cle, ttl);
}

std::expected<solo::ObjetDepose, Erreur> magasinMemoire::Decrire(const Contexte&, const std::string& cle) {
  auto o = Trouver(cle);
  if (!o) { return std::unexpected(Erreur(solo::ErrObjetAbsent)); }
  return solo::ObjetDepose{.TailleOctets = static_cast<std::int64_t>(o->octets.size()), .TypeContenu = o->typeContenu};
}

std::expected<std::string, Erreur> magasinMemoire::LireDebut(const Contexte&, const std::string& cle, std::size_t n) {
  auto o = Trouver(cle);
  if (!o) { return std::unexpected(Erreur(solo::ErrObjetAbsent)); }
  return o->octets.substr(0, n);
}

// The key's open address goes with its bytes: a lane that moved to another key, a refused or
// withdrawn deposit, a deleted video leave no address that still writes there.
std::expected<void, Erreur> magasinMemoire::Retirer(const Contexte&, const std::string& cle) {
  std::lock_guard verrou(mu_);
  objets_.erase(cle);
  depotsUniques_.erase(cle);
  return {};
}

// The next page starts after the last key given: S3's continuation token says no more.
std::expected<solo::PageDeCles, Erreur> magasinMemoire::ListerPrefixe(const Contexte&, const std::string& prefixe,
                                                                      const std::string& suite) {
  std::lock_guard verrou(mu_);
  solo::PageDeCles page;
  auto it = suite.empty() ? objets_.lower_bound(prefixe) : objets_.upper_bound(suite);
  for (; it != objets_.end() && it->first.starts_with(prefixe); ++it) {
    if (page.Cles.size() == solo::ClesParLot) {
      page.Suite = page.Cles.back();
      break;
    }
    page.Cles.push_back(it->first);
  }
  return page;
}

std::expected<std::vector<solo::RetraitRefuse>, Erreur> magasinMemoire::RetirerLot(
    const Contexte&, const std::vector<std::string>& cles) {
  if (cles.size() > solo::ClesParLot) {
    return std::unexpected(
        Erreur(fmt::format("retrait de {} clés en un appel : {} au plus", cles.size(), solo::ClesParLot)));
  }
  std::lock_guard verrou(mu_);
  for (const std::string& cle : cles) {
    objets_.erase(cle);
    depotsUniques_.erase(cle);
  }
  return std::vector<solo::RetraitRefuse>{};
}

std::optional<Refus> magasinMemoire::RefusDeLAdresse(const Requete& r, const std::string& cle) const {
  // On the header alone this runs before the table's wrappers: the same refusal as theirs, so the
  // answer does not depend on whether the body came with the header.
  if (auto refus = refusRequeteIllisible(r)) { return refus; }
  if (cle.empty()) { return Refus{.Statut = 400, .Message = "clé illisible"}; }
  if (!AdresseValide(r, "PUT", cle)) { return Refus{.Statut = 403, .Message = "adresse invalide ou expirée"}; }
  return std::nullopt;
}

std::map<std::string, magasinMemoire::corpsEnRoute, std::less<>>::iterator magasinMemoire::Abandonner(
    std::map<std::string, corpsEnRoute, std::less<>>::iterator it) {
  const corpsEnRoute& c = it->second;
  // Cut for its size or left by its client, the store cannot tell: the address is taken as
  // refused, since a size it allows was never announced.
  if (c.sansLongueur && !c.unique.empty()) {
    auto ouvert = depotsUniques_.find(it->first);
    if (ouvert != depotsUniques_.end() && ouvert->second.unique == c.unique) { depotsUniques_.erase(ouvert); }
  }
  return enRoute_.erase(it);
}

void magasinMemoire::SolderEchus(std::string_view gardee, std::string_view client) {
  const Temps maintenant = horloge_();
  for (auto it = enRoute_.begin(); it != enRoute_.end();) {
    const corpsEnRoute& c = it->second;
    if (c.echeance > maintenant || (it->first == gardee && c.client == client)) {
      ++it;
      continue;
    }
    it = Abandonner(it);
  }
}

void magasinMemoire::Lacher(const std::string& cle, std::uint64_t numero) {
  std::lock_guard verrou(mu_);
  auto it = enRoute_.find(cle);
  if (it != enRoute_.end() && it->second.numero == numero) { Abandonner(it); }
}

std::optional<Refus> magasinMemoire::RefusSousVerrou(const Requete& r, const std::string& cle, Passage passage) {
  SolderEchus(cle, r.AdresseDistante);
  const std::string unique = r.ParametreRequete("unique");
  auto ouvert = depotsUniques_.end();
  if (!unique.empty()) {
    ouvert = depotsUniques_.find(cle);
    if (ouvert == depotsUniques_.end() || ouvert->second.unique != unique) {
      return Refus{.Statut = 403, .Message = std::string(kAdresseUtilisee)};
    }
  }
  // Another connection's body on its way: this one is refused at once and spends nothing, so that
  // a stray request cannot end an upload under way. A body already whole is not turned away for
  // it: its bytes are read, and whichever body comes whole first writes.
  if (auto autre = enRoute_.find(cle); passage == Passage::AvantLeCorps && autre != enRoute_.end() &&
                                       autre->second.client != r.AdresseDistante) {
    return Refus{.Statut = 409, .Message = std::string(kEnvoiEnCours)};
  }
  // Spent by its refusal: a refused body does not leave a one-shot address open to the next.
  auto refuser = [&](int statut, std::string message) {
    if (ouvert != depotsUniques_.end()) { depotsUniques_.erase(ouvert); }
    return Refus{.Statut = statut, .Message = std::move(message)};
  };
  if (!unique.empty() && solo::TypeContenuNu(r.EnTete("Content-Type")) != r.ParametreRequete("type")) {
    return refuser(403, "type de contenu autre que celui de l'adresse");
  }
  std::optional<std::int64_t> taille = static_cast<std::int64_t>(r.Corps.size());
  if (passage == Passage::AvantLeCorps) { taille = Entier(r.EnTete("Content-Length")); }
  const std::int64_t plafond = static_cast<std::int64_t>(magasinMemoirePlafondObjet);
  if (ouvert != depotsUniques_.end() && taille && *taille > ouvert->second.tailleMax) {
    return refuser(413, fmt::format("objet au-delà des {} octets de cette adresse", ouvert->second.tailleMax));
  }
  if (taille && *taille > plafond) { return refuser(413, std::string(kAuDelaDuPlafond)); }
  if (passage == Passage::AvantLeCorps) {
    enRoute_[cle] = corpsEnRoute{.client = r.AdresseDistante,
                                 .numero = ++numeros_,
                                 .unique = unique,
                                 .sansLongueur = !taille,
                                 .echeance = horloge_() + delaiCorps_};
  }
  return std::nullopt;
}

std::unique_ptr<magasinMemoire::priseDeCle> magasinMemoire::verifierPut(Reponse& w, const Requete& r) {
  EnTetesCORS(w);
  const std::string cle = r.Parametre("cle");
  if (auto refus = RefusDeLAdresse(r, cle)) {
    WriteRefus(w, *refus);
    return nullptr;
  }
  std::lock_guard verrou(mu_);
  if (auto refus = RefusSousVerrou(r, cle, Passage::AvantLeCorps)) {
    WriteRefus(w, *refus);
    return nullptr;
  }
  return std::make_unique<priseDeCle>(*this, cle, enRoute_.at(cle).numero);
}

std::size_t magasinMemoire::borneDuPut(const Requete& r) {
  const std::string unique = r.ParametreRequete("unique");
  if (unique.empty()) { return magasinMemoirePlafondObjet; }
  std::lock_guard verrou(mu_);
  auto ouvert = depotsUniques_.find(r.Parametre("cle"));
  // An address not open any more was refused on its header already.
  if (ouvert == depotsUniques_.end() || ouvert->second.unique != unique) { return magasinMemoirePlafondObjet; }
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(ouvert->second.tailleMax, 0, static_cast<std::int64_t>(magasinMemoirePlafondObjet)));
}

void magasinMemoire::handlePut(Reponse& w, const Requete& r) {
  EnTetesCORS(w);
  const std::string cle = r.Parametre("cle");
  // Whatever the answer, a throw included, this connection's hold on the key ends with its handler.
  struct finDuPassage {
    magasinMemoire& m;
    const std::string& cle;
    const std::string& client;
    ~finDuPassage() {
      std::lock_guard verrou(m.mu_);
      auto it = m.enRoute_.find(cle);
      if (it != m.enRoute_.end() && it->second.client == client) { m.enRoute_.erase(it); }
    }
  } fin{*this, cle, r.AdresseDistante};
  if (auto refus = RefusDeLAdresse(r, cle)) { return WriteRefus(w, *refus); }
  {
    std::lock_guard verrou(mu_);
    if (auto refus = RefusSousVerrou(r, cle, Passage::CorpsEntier)) { return WriteRefus(w, *refus); }
  }
  // Built before taking the lock again: copying up to 208 MiB must not hold up the other requests.
  auto objet = std::make_shared<const objetMemoire>(objetMemoire{
      .octets = r.Corps,
      .typeContenu = std::string(r.EnTete("Content-Type")),
      .deposeLe = horloge_(),
  });
  const std::string unique = r.ParametreRequete("unique");
  {
    std::lock_guard verrou(mu_);
    if (!unique.empty()) {
      // Checked again under the lock: two uploads through one address, only one writes.
      auto ouvert = depotsUniques_.find(cle);
      if (ouvert == depotsUniques_.end() || ouvert->second.unique != unique) {
        return WriteErr(w, 403, kAdresseUtilisee);
      }
      depotsUniques_.erase(ouvert);
    }
    objets_[cle] = std::move(objet);
  }
  WriteVide(w, 200);
}

// Served as a static file server would: Last-Modified, single byte ranges, conditional requests.
// The stored type, or application/octet-stream, with nosniff: a type is never guessed, so an
// uploaded page cannot be turned into script on this origin.
void magasinMemoire::handleGet(Reponse& w, const Requete& r) {
  EnTetesCORS(w);
  const std::string cle = r.Parametre("cle");
  if (cle.empty()) { return WriteErr(w, 400, "clé illisible"); }
  if (!AdresseValide(r, "GET", cle)) { return WriteErr(w, 403, "adresse invalide ou expirée"); }
  auto o = Trouver(cle);
  if (!o) { return WriteErr(w, 404, "objet absent du magasin"); }

  const std::int64_t modifie = SecondesUnix(o->deposeLe);  // whole seconds, as the header carries
  w.DefinirEnTete("Last-Modified", DateHTTP(o->deposeLe));

  // Preconditions, in the order HTTP/1.1 evaluates them.
  Condition c = Condition::Aucune;
  if (r.AEnTete("If-Match")) {
    c = ContientEtoile(r.EnTete("If-Match")) ? Condition::Vraie : Condition::Fausse;
  } else if (auto t = LireDateHTTP(r.EnTete("If-Unmodified-Since")); r.AEnTete("If-Unmodified-Since") && t) {
    c = modifie <= *t ? Condition::Vraie : Condition::Fausse;
  }
  if (c == Condition::Fausse) { return WriteVide(w, 412); }
  if (r.AEnTete("If-None-Match")) {
    if (ContientEtoile(r.EnTete("If-None-Match"))) { return WriteVide(w, 304); }
  } else if (auto t = LireDateHTTP(r.EnTete("If-Modified-Since")); r.AEnTete("If-Modified-Since") && t) {
    if (modifie <= *t) { return WriteVide(w, 304); }
  }
  std::string_view plage = r.EnTete("Range");
  if (!plage.empty() && r.AEnTete("If-Range")) {
    // Without an ETag only a date can validate, and only the exact second of the deposit does.
    std::string_view siPlage = r.EnTete("If-Range");
    auto t = LireDateHTTP(siPlage);
    if (!t || *t != modifie) { plage = {}; }
  }

  const std::int64_t taille = static_cast<std::int64_t>(o->octets.size());
  w.DefinirEnTete("Accept-Ranges", "bytes");
  std::int64_t debut = 0, longueur = taille;
  int statut = 200;
  if (!plage.empty()) {
    std::vector<Plage> plages;
    switch (LirePlages(plage, taille, plages)) {
      case LecturePlages::Illisible: return WriteErr(w, 416, "plage de lecture illisible");
      case LecturePlages::HorsObjet:
        w.DefinirEnTete("Content-Range", fmt::format("bytes */{}", taille));
        return WriteErr(w, 416, "plage de lecture hors de l'objet");
      case LecturePlages::Ok: break;
    }
    // Several ranges get the whole object, as a plain 200.
    if (plages.size() == 1) {
      debut = plages[0].debut;
      longueur = plages[0].longueur;
      statut = 206;
      w.DefinirEnTete("Content-Range", fmt::format("bytes {}-{}/{}", debut, debut + longueur - 1, taille));
    }
  }
  // The key's own type first: whatever an upload claimed, a read serves the confirmed type.
  std::string_view type = o->typeContenu.empty() ? std::string_view("application/octet-stream")
                                                 : std::string_view(o->typeContenu);
  if (auto confirme = solo::TypeDeLaCle(cle)) { type = *confirme; }
  w.DefinirEnTete("Content-Type", type);
  w.DefinirEnTete("X-Content-Type-Options", "nosniff");
  w.EcrireStatut(statut);
  if (r.Methode == "HEAD") {
    // The length of the body a GET would get, without building it.
    w.DefinirEnTete("Content-Length", std::to_string(longueur));
    return;
  }
  // Every reader sends from the one immutable copy, which the answer keeps alive until written.
  const std::string_view octets = std::string_view(o->octets).substr(static_cast<std::size_t>(debut),
                                                                     static_cast<std::size_t>(longueur));
  w.EcrirePartage(std::move(o), octets);
}

void magasinMemoire::handleOptions(Reponse& w, const Requete&) {
  EnTetesCORS(w);
  WriteVide(w, 204);
}

std::unique_ptr<magasinMemoire> configurerMagasinMemoire(std::string_view mode, std::string_view addr,
                                                         std::string_view baseEnv) {
  if (mode != "1" && !EgalSansCasse(mode, "true")) { return nullptr; }
  std::string base(RognerASCII(baseEnv));
  if (base.empty()) {
    base = addr.starts_with(':') ? fmt::format("http://127.0.0.1{}", addr) : fmt::format("http://{}", addr);
  }
  while (base.ends_with('/')) { base.pop_back(); }
  return std::make_unique<magasinMemoire>(std::move(base));
}

void journaliserMagasinMemoire() { JournalLigne(kLigneMagasinMemoire); }

namespace {

// The check of a PUT's header as the route's options carry it, with the hold it took. The listener
// works on its own copy of a route's options for each request, from the header until the
// connection reads its next header or ends (internal/socle/http.hpp): held in that copy, the hold
// ends with the connection whose body took it, however that body ends (handed over, cut, refused
// 413). A copy starts without a hold, so the route's own options never keep one.
class controleDuPut {
 public:
  explicit controleDuPut(magasinMemoire& m) : m_(&m) {}
  controleDuPut(const controleDuPut& autre) : m_(autre.m_) {}
  controleDuPut& operator=(const controleDuPut& autre) {
    m_ = autre.m_;
    prise_.reset();
    return *this;
  }
  controleDuPut(controleDuPut&&) noexcept = default;
  controleDuPut& operator=(controleDuPut&&) noexcept = default;
  ~controleDuPut() = default;

  void operator()(Reponse& w, const Requete& r) const {
    prise_.reset();
    prise_ = m_->verifierPut(w, r);
  }

 private:
  magasinMemoire* m_;
  // Set on the network thread that reads this request, once per request.
  mutable std::unique_ptr<magasinMemoire::priseDeCle> prise_{};
};

}  // namespace

void enregistrerRoutesMagasinMemoire(Multiplexeur& mux, magasinMemoire& m) {
  // A body larger than its address allows is refused by its announced length before its bytes are
  // read, and one sent without a length as soon as it passes that size.
  mux.Handle("PUT /magasin-memoire/{cle...}", std::bind_front(&magasinMemoire::handlePut, &m),
             OptionsRoute{.CorpsMax = magasinMemoirePlafondObjet,
                          .MessageTropVolumineux = std::string(kAuDelaDuPlafond),
                          .AvantLeCorps = controleDuPut(m),
                          .BorneDuCorps = std::bind_front(&magasinMemoire::borneDuPut, &m)});
  mux.Handle("GET /magasin-memoire/{cle...}", std::bind_front(&magasinMemoire::handleGet, &m));
  mux.Handle("OPTIONS /magasin-memoire/", std::bind_front(&magasinMemoire::handleOptions, &m));
}
