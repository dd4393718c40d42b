// Every registered route, in process over the memory root, with the request records its handler
// decodes: the first byte picks the pattern, the second the caller (nobody, a verified member, an
// administrator, an unverified account) and, for a pattern without a method, the method; then one
// line per wildcard up to an empty line ("@v" for the member's video, "@c" and "@a" for the two
// accounts' ids; a missing one is "@v"), a line of query string, and the body. No input may throw past the handler,
// answer outside 100..599, or end in a 500 from a memory store that cannot fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/url/pct_string_view.hpp>

#include "fuzz/exiger.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/mesures/depot_memoire.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/pourcent.hpp"
#include "plateforme/http/routeur.hpp"
#include "racine/transverse/courrier.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/transverse/magasin_memoire.hpp"
#include "racine/routes.hpp"
#include "racine/serveur.hpp"

namespace {

void Silence(std::string_view) {}

struct Monde {
  std::unique_ptr<Depot> depot = NewDepotMemoire();
  std::unique_ptr<mesures::Depot> magasinMesures = mesures::NewDepotMemoire();
  Serveur s{};
  plateforme::Routeur mux{};
  Handler racine{};
  std::vector<std::string> motifs{};
  std::string membre{}, admin{}, nonVerifie{}, video{};
  std::string jetons[4]{};

  Monde() {
    s.poserDepot(*depot);
    s.mesures = magasinMesures.get();
    s.cookieSecure = false;
    s.adminEmails = {"admin@exemple.fr"};
    s.courrier = std::make_unique<courrierJournal>();
    // The password derivation is not what is fuzzed here; the real one would make each sign-up cost
    // tens of milliseconds.
    s.argon = std::make_shared<identite::Derivations>(
        0, [](std::string_view mdp, std::string_view, const identite::ParametresArgon& p) {
          return std::expected<std::string, Erreur>(std::string(p.LongueurCle, mdp.empty() ? 'x' : mdp[0]));
        });
    auto magasin = std::make_unique<magasinMemoire>("http://127.0.0.1:8481/magasin-memoire");
    s.magasinServi = magasin.get();
    s.stockage = std::move(magasin);
    racine = routes(s, mux);
    motifs = mux.Motifs();
    Contexte ctx;
    membre = Compte_(ctx, "membre@exemple.fr", true, true);
    admin = Compte_(ctx, "admin@exemple.fr", true, false);
    nonVerifie = Compte_(ctx, "nouveau@exemple.fr", false, false);
    video::Video v;
    v.CompteID = membre;
    v.Titre = "cours du mardi";
    v.Source = "fichier";
    video = depot->CreerVideo(ctx, v).value().ID;
    for (const auto& [i, id] : {std::pair{1, membre}, std::pair{2, admin}, std::pair{3, nonVerifie}}) {
      const std::string cookie = s.ouvrirSession(ctx, Requete{}, id).value();
      const auto debut = cookie.find('=') + 1;
      jetons[i] = cookie.substr(debut, cookie.find(';') - debut);
    }
  }

  std::string Compte_(const Contexte& ctx, std::string email, bool verifie, bool telephone) {
    Compte c;
    c.Prenom = c.InitialePublique = "Ana";
    c.EmailPrincipal = std::move(email);
    c.Statut = "cree";
    const std::string id = depot->CreerCompte(ctx, c).value().ID;
    if (verifie) { Exiger(depot->MarquerEmailVerifie(ctx, id).has_value()); }
    if (telephone) { Exiger(depot->MarquerTelephoneVerifie(ctx, id).has_value()); }
    Exiger(depot->AccepterConditions(ctx, id, std::string(identite::VersionConditionsCourante), true,
                                     std::chrono::system_clock::now())
               .has_value());
    return id;
  }
};

std::string_view Ligne(std::string_view& reste) {
  const auto fin = reste.find('\n');
  std::string_view l = reste.substr(0, fin);
  reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
  return l;
}

constexpr std::string_view kMethodes[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "TRACE"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RedirigerJournal(Silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  // Created videos, sessions and accounts pile up in memory: a fresh world now and then.
  static std::unique_ptr<Monde> monde;
  static unsigned executions = 0;
  if (!monde || ++executions % 2048 == 0) {
    monde.reset();
    monde = std::make_unique<Monde>();
  }
  if (taille < 2) { return 0; }
  Monde& m = *monde;
  const std::string& motif = m.motifs[donnees[0] % m.motifs.size()];
  const unsigned qui = donnees[1] & 3;
  std::string_view reste(reinterpret_cast<const char*>(donnees + 2), taille - 2);

  Requete r;
  const auto espace = motif.find(' ');
  std::string_view chemin = motif;
  if (espace != std::string::npos && motif[0] != '/') {
    r.Methode = motif.substr(0, espace);
    chemin = std::string_view(motif).substr(espace + 1);
  } else {
    r.Methode = kMethodes[(donnees[1] >> 2) % std::size(kMethodes)];
  }
  // The pattern's wildcards filled from the input; a subtree gets one more segment.
  std::string brut;
  bool finDesJokers = false;
  for (std::size_t i = 0; i < chemin.size();) {
    if (chemin[i] != '{') {
      brut.push_back(chemin[i++]);
      continue;
    }
    const auto fin = chemin.find('}', i);
    const bool toutLeReste = chemin.substr(i, fin - i).ends_with("...");
    std::string_view valeur = finDesJokers ? std::string_view("@v") : Ligne(reste);
    if (valeur.empty() && !finDesJokers) {
      finDesJokers = true;
      valeur = "@v";
    }
    std::string v = valeur == "@v"   ? EncoderID(Domaine::Video, m.video)
                    : valeur == "@c" ? EncoderID(Domaine::Compte, m.membre)
                    : valeur == "@a" ? EncoderID(Domaine::Compte, m.admin)
                                     : std::string(valeur);
    if (toutLeReste) {
      for (std::string_view morceau = v;;) {
        const auto barre = morceau.find('/');
        brut += EncoderComposant(morceau.substr(0, barre));
        if (barre == std::string_view::npos) { break; }
        brut.push_back('/');
        morceau.remove_prefix(barre + 1);
      }
    } else {
      brut += EncoderComposant(v);
    }
    i = fin + 1;
  }
  if (brut.ends_with('/')) { brut += EncoderComposant(finDesJokers ? std::string_view{} : Ligne(reste)); }
  if (!finDesJokers && reste.starts_with('\n')) { reste.remove_prefix(1); }
  r.CheminBrut = brut;
  r.ChaineRequete = std::string(Ligne(reste));
  r.Cible = brut + (r.ChaineRequete.empty() ? "" : "?" + r.ChaineRequete);
  r.Corps = std::string(reste);
  r.EnTetesRecus = {{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}};
  if (qui != 0) { r.EnTetesRecus.emplace_back("Cookie", "velkor_session=" + m.jetons[qui]); }
  // The listener decodes the path as it splits the target.
  auto pct = boost::urls::make_pct_string_view(brut);
  if (!pct) { return 0; }
  r.Chemin = pct->decode();
  // The body bound is the listener's job, before any handler runs.
  if (r.Corps.size() > m.mux.CorpsMax(r.Methode, r.CheminBrut)) { return 0; }

  Reponse w;
  m.racine(w, r);
  const int statut = w.Statut();
  Exiger(statut >= 100 && statut <= 599);
  // The memory store never fails: a 500 here is a handler fault, not an outage.
  Exiger(statut != 500);
  return 0;
}
