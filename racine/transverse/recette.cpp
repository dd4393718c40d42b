/*
 * Seeds fictional accounts into the store and serves the routes by which a tester lists them,
 * signs in as one or resets its videos. Accounts come from the personasRecette table:
 * synthetiserPersonas walks it whole, and OuvrirUneSession creates a missing one on demand through
 * the same synthetiserPersona. Video references are computed from key and rank, which lets a reset
 * recognise the synthetic videos, remove them and create them again while sparing the others. The
 * first circle is seeded last, because it links accounts and a space that must already exist.
 */
#include "racine/transverse/recette.hpp"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <utility>

#include "internal/canal/espaces.hpp"
#include "internal/coeur/annonces.hpp"
#include "internal/coeur/zones.hpp"
#include "internal/identite/comptes.hpp"
#include "internal/identite/profil.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/auth.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"

namespace {

namespace json = boost::json;

// Changing this base or the two step sizes in refExterneRecette changes each reference, and videos
// already stored under the former ones would no longer be recognised.
constexpr std::int64_t kBaseReference = 1721904000000;

// The index feeds the video references, so reordering the table or inserting a persona before
// others shifts theirs. An unknown key gives 0, the same as the first persona.
int positionDe(std::string_view cle) {
  const auto& table = personasRecette();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].Cle == cle) { return static_cast<int>(i); }
  }
  return 0;
}

// Keeps an absent list apart from an empty one: no value becomes JSON null, an empty vector
// becomes [].
json::value listeOuNul(const std::optional<std::vector<std::string>>& l) {
  if (!l) { return nullptr; }
  json::array a;
  for (const std::string& m : *l) { a.emplace_back(m); }
  return a;
}

// Creates the persona's synthetic videos, ranks 1 to its count; the first failure is returned.
std::expected<void, Erreur> creerVideos(Depot& depot, const Contexte& ctx, const std::string& compteID,
                                        const Persona& p, bool continuer) {
  for (int rang = 1; rang <= p.Donnees.VideosSynchronisees; ++rang) {
    auto v = depot.CreerVideo(ctx, videoDeRecette(compteID, rang, p));
    if (!v) {
      // Without `continuer` the loop stops here, and the ranks already created stay. With it, the
      // failure is logged, the next rank is tried and the function still returns success.
      if (!continuer) { return std::unexpected(v.error()); }
      Journal("recette: vidéo {}#{}: {}", p.Cle, rang, v.error().Message());
    }
  }
  return {};
}

// The persona's space and its animator's membership; the store draws a random code, which the
// persona's fixed code then replaces, so testers and the first circle find the space by it.
std::expected<void, Erreur> creerEspaceDePersona(Depot& depot, const Contexte& ctx, const std::string& compteID,
                                                 const Persona& p) {
  canal::Espace e;
  e.AnimateurID = compteID;
  e.Type = "cours";
  e.Nom = p.Donnees.Espace;
  e.Saison = "2026-2027";
  auto cree = depot.CreerEspace(ctx, e);
  if (!cree) { return std::unexpected(cree.error()); }
  // semerLePremierCercle finds marco's space through this same codeEspaceDePersona value, so both
  // sides must keep deriving the code from the key.
  return depot.RegenererCodeEspace(ctx, cree->ID, codeEspaceDePersona(p.Cle));
}

}  // namespace

// Answers from the table alone, so a persona is listed whether or not its account exists yet.
void HandlersRecette::ListerLesPersonas(Reponse& w, const Requete&) const {
  json::array personas;
  for (const Persona& p : personasRecette()) { personas.push_back(vuePersona(p)); }
  WriteJSON(w, 200, json::object{{"personas", std::move(personas)}});
}

// Finds the account or creates it, gives the missing working copies a chance to arrive, then opens
// the session. The cookie header is set before the body is written.
void HandlersRecette::OuvrirUneSession(Reponse& w, const Requete& r) const {
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  const Persona* p = personaParCle(r.Parametre("cle"));
  if (p == nullptr) { return WriteErr(w, 404, "persona inconnu"); }
  // Empty also when the read failed or a foreign account holds the address. synthetiserPersona
  // reads again and turns both cases into errors, so no session opens on such an account.
  std::optional<Compte> c = lireCompteDePersona(Composite, r.Ctx(), *p);
  if (!c) {
    if (auto ok = synthetiserPersona(Composite, r.Ctx(), *p); !ok) {
      return RepondreEchec(w, r, ok.error(), "persona non synthétisable");
    }
    // synthetiserPersona returns no account, and it also succeeds when another server won the
    // creation, so the ID has to be read back.
    c = lireCompteDePersona(Composite, r.Ctx(), *p);
    if (!c) { return WriteErr(w, 500, "persona introuvable après synthèse"); }
  }
  // The number of videos left without bytes is ignored here: a failed upload does not prevent
  // signing in.
  if (magasin != nullptr) { reparerOctetsPersonas(Composite, magasin, r.Ctx()); }
  auto cookie = Sessions.Ouvrir(r.Ctx(), r, c->ID);
  if (!cookie) { return RepondreEchec(w, r, cookie.error(), "session non ouverte"); }
  w.AjouterEnTete("Set-Cookie", *cookie);
  Journal("recette: session ouverte en tant que {} ({})", c->Prenom, c->ID);
  json::object compte;
  compte["id"] = EncoderID(Domaine::Compte, c->ID);
  compte["prenom"] = c->Prenom;
  json::object o;
  o["compte"] = std::move(compte);
  o["persona"] = vuePersona(*p);
  o["recette"] = true;
  WriteJSON(w, 200, o);
}

// Removes the persona's recognised videos one by one, then recreates the full set. An account that
// was never synthesised gives 404 rather than being created here.
void HandlersRecette::Reinitialiser(Reponse& w, const Requete& r) const {
  solo::MagasinObjets* magasin = Magasin ? Magasin() : nullptr;
  const Persona* p = personaParCle(r.Parametre("cle"));
  if (p == nullptr) { return WriteErr(w, 404, "persona inconnu"); }
  std::optional<Compte> c = lireCompteDePersona(Composite, r.Ctx(), *p);
  if (!c) { return WriteErr(w, 404, "persona non synthétisé"); }
  auto videos = Composite.VideosDuCompte(r.Ctx(), c->ID);
  if (!videos) { return RepondreEchec(w, r, videos.error(), "vidéos illisibles"); }
  int retirees = 0, epargnees = 0;
  for (const video::Video& v : *videos) {
    if (!estVideoDeRecette(p->Cle, v)) {
      ++epargnees;
      continue;
    }
    // Comes before the record is deleted, while the video is still there to lead to its objects. A
    // failure is only logged and the record goes all the same.
    if (auto vide = Vidage.ViderPourVideo(r.Ctx(), v, "réinitialisation de recette"); !vide) {
      Journal("recette: octets de {} non retirés: {}", v.ReferenceExterne, vide.error().Message());
    }
    if (auto ok = Composite.SupprimerVideo(r.Ctx(), v.ID); !ok) {
      // Videos already removed stay removed and none is recreated in this call. Calling again
      // removes the remaining ones and then creates the whole set.
      return RepondreEchec(w, r, ok.error(), "vidéo non supprimée");
    }
    ++retirees;
  }
  // The new videos take the same references as the removed ones, so recreating before the removal
  // would put two videos under one reference.
  if (auto ok = creerVideos(Composite, r.Ctx(), c->ID, *p, false); !ok) {
    return RepondreEchec(w, r, ok.error(), "vidéo non recréée");
  }
  // Zero also when no object store is configured, so it does not prove that the bytes are there.
  // The repair takes no persona, so the count is not limited to this one.
  const int sansOctets = magasin != nullptr ? reparerOctetsPersonas(Composite, magasin, r.Ctx()) : 0;
  Journal("recette: {} réinitialisé ({} retirée(s), {} épargnée(s), {} sans octets)", p->Cle, retirees, epargnees,
          sansOctets);
  json::object o;
  o["persona"] = p->Cle;
  o["retirees"] = retirees;
  o["epargnees"] = epargnees;
  // The table's count is exact here, because creerVideos was told to stop at the first failure.
  o["recreees"] = p->Donnees.VideosSynchronisees;
  o["sans_octets"] = sansOctets;
  o["recette"] = true;
  TrierCles(o);
  WriteJSON(w, 200, o);
}

std::optional<Compte> lireCompteDePersona(identite::DepotComptes& comptes, const Contexte& ctx, const Persona& p) {
  auto c = comptes.CompteParEmail(ctx, p.Email);
  // Three cases give the same empty result: a failed read, no account at the address, and an
  // account the acceptance run did not create. Callers that must tell them apart need
  // synthetiserPersona's error.
  if (!c || !*c || !estCompteDePersona(**c)) { return std::nullopt; }
  return **c;
}

// boost::json objects keep insertion order, so the order of these assignments is the order of the
// keys in the answer.
json::object vuePersona(const Persona& p) {
  json::object rappel;
  rappel["titre"] = p.Rappel.Titre;
  rappel["qui"] = p.Rappel.Qui;
  rappel["teste"] = p.Rappel.Teste;
  rappel["contrainte"] = p.Rappel.Contrainte;
  rappel["fuite"] = p.Rappel.Fuite;
  json::object donnees;
  donnees["videos_synchronisees"] = p.Donnees.VideosSynchronisees;
  donnees["espace"] = p.Donnees.Espace;
  donnees["presentation"] = p.Donnees.Presentation;
  json::object o;
  o["cle"] = p.Cle;
  o["prenom"] = p.Prenom;
  o["email"] = p.Email;
  o["regime"] = p.Regime;
  o["modules_payes"] = listeOuNul(p.ModulesPayes);
  o["rappel"] = std::move(rappel);
  o["donnees"] = std::move(donnees);
  return o;
}

std::string refExterneRecette(std::string_view cle, int rang) {
  const std::string empreinte = Sha256(fmt::format("velkor-recette/{}/{}", cle, rang));
  // Steps of 10000 per persona and 1000 per rank: the first persona's rank 2 gives 1721904002000,
  // the second's rank 1 gives 1721904011000. The numbers stay distinct up to ten videos per
  // persona; an eleventh would share its number with the next persona's first, leaving only the
  // hash suffix to separate them.
  const std::int64_t n = kBaseReference + 10000 * positionDe(cle) + 1000 * static_cast<std::int64_t>(rang);
  // The suffix depends on key and rank alone, with no clock or random source. The unsigned casts
  // keep each value within 0 to 255, so two hex digits suffice.
  return fmt::format("vid-{}-{:02x}{:02x}", n, static_cast<unsigned char>(empreinte[0]),
                     static_cast<unsigned char>(empreinte[1]));
}

bool estVideoDeRecette(std::string_view cle, const video::Video& v) {
  const Persona* p = personaParCle(cle);
  if (p == nullptr) { return false; }
  // Ranks run to the table's current count: if it drops from 3 to 2, a stored rank 3 is no longer
  // recognised, and a reset spares it.
  for (int rang = 1; rang <= p->Donnees.VideosSynchronisees; ++rang) {
    if (v.ReferenceExterne == refExterneRecette(cle, rang) ||
        v.ReferenceExterne == fmt::format("recette-{}-{}", cle, rang)) {
      return true;
    }
  }
  return false;
}

// Only the title, owner and reference vary. Duration and size are constants that nothing here
// measures from the excerpt, so they change only by hand.
video::Video videoDeRecette(const std::string& compteID, int rang, const Persona& p) {
  video::Video v;
  v.CompteID = compteID;
  v.Titre = fmt::format("{} — vidéo de recette {}", p.Prenom, rang);
  v.Source = "fichier";
  v.DureeS = 3.008;
  v.ReferenceExterne = refExterneRecette(p.Cle, rang);
  v.LargeurPx = 320;
  v.HauteurPx = 180;
  return v;
}

// Everything after CreerCompte runs only in the call that created the account. Later calls return
// at the existing-account check, so they add no profile, video or space.
std::expected<void, Erreur> synthetiserPersona(Depot& depot, const Contexte& ctx, const Persona& p) {
  auto existant = depot.CompteParEmail(ctx, p.Email);
  if (!existant) { return std::unexpected(existant.error()); }
  if (*existant) {
    // Someone who knows its password would read every tester's session as this persona.
    if (!estCompteDePersona(**existant)) {
      return std::unexpected(Erreur(fmt::format("l'adresse {} est tenue par un compte que la recette n'a pas créé : "
                                                "il n'est pas adopté",
                                                p.Email)));
    }
    return {};  // an existing persona is never re-created nor corrected
  }
  Compte c;
  c.Prenom = c.InitialePublique = p.Prenom;
  c.EmailPrincipal = p.Email;
  c.EmailVerifie = true;
  c.Attestation18 = true;
  c.Statut = "verifie";
  // Written once at creation: a later change of the current conditions version does not reach
  // existing personas through this function.
  c.ConditionsVersion = std::string(identite::VersionConditionsCourante);
  c.ConditionsAccepteesLe = std::chrono::system_clock::now();
  auto cree = depot.CreerCompte(ctx, c);
  if (!cree) {
    // Another server of the deployment created it meanwhile: it is that one's to fill.
    if (cree.error().est(identite::ErrEmailPris)) { return {}; }
    return std::unexpected(cree.error());
  }
  // The last step whose failure is returned. Profile, videos and space failures are logged, and
  // the persona still counts as synthesised.
  if (auto ok = depot.MarquerTelephoneVerifie(ctx, cree->ID); !ok) { return std::unexpected(ok.error()); }
  if (!p.Donnees.Presentation.empty()) {
    identite::Profil profil;
    profil.CompteID = cree->ID;
    profil.Presentation = p.Donnees.Presentation;
    profil.ConfirmerSuppressionVideo = false;
    if (auto ok = depot.RemplacerProfil(ctx, profil); !ok) {
      Journal("recette: profil {}: {}", p.Cle, ok.error().Message());
    }
  }
  (void)creerVideos(depot, ctx, cree->ID, p, true);
  if (!p.Donnees.Espace.empty()) {
    if (auto ok = creerEspaceDePersona(depot, ctx, cree->ID, p); !ok) {
      Journal("recette: espace {}: {}", p.Cle, ok.error().Message());
    }
  }
  return {};
}

std::optional<coeur::Zone> zoneDeRecette(coeur::DepotZones& depot, const Contexte& ctx) {
  constexpr std::string_view nom = "Croix-Rousse";
  auto zones = depot.Zones(ctx);
  // An unreadable list must not pass for an empty one, or the zone could be created a second time.
  if (!zones) {
    Journal("recette: référentiel de zones illisible: {}", zones.error().Message());
    return std::nullopt;
  }
  const std::string cle = coeur::CleNom(nom);
  for (const coeur::Zone& z : *zones) {
    // Both names go through CleNom, so a stored spelling with the same key is reused instead of
    // duplicated.
    if (coeur::CleNom(z.Nom) == cle) { return z; }
  }
  auto cree = depot.CreerZone(ctx, coeur::Zone{.Nom = std::string(nom), .Centroide = Coordonnee{45.7749, 4.832}});
  if (!cree) {
    Journal("recette: zone de recette: {}", cree.error().Message());
    return std::nullopt;
  }
  return *cree;
}

// Karim's waiting announcement in the circle's feed, only into an empty feed.
static void semerLAnnonceDuCercle(Depot& depot, const Contexte& ctx, const std::string& espaceID) {
  const auto maintenant = std::chrono::system_clock::now();
  auto fil = depot.AnnoncesDeLEspace(ctx, espaceID, maintenant);
  // An unreadable feed is treated like a filled one: nothing is added.
  if (!fil || !fil->empty()) { return; }
  const std::optional<coeur::Zone> zone = zoneDeRecette(depot, ctx);
  // The result of personaParCle is dereferenced unchecked, so the key must stay in the table.
  const std::optional<Compte> karim = lireCompteDePersona(depot, ctx, *personaParCle("karim"));
  if (!zone || !karim) { return; }
  auto videos = depot.VideosDuCompte(ctx, karim->ID);
  // The announcement needs a video to point at; without one it is not created.
  if (!videos || videos->empty()) { return; }
  const coeur::Annonce a{.OrganisateurID = karim->ID,
                         .VideoID = videos->front().ID,
                         .DeclarationContexte = "le sombrero du cours de mardi, filmé avec l'accord de Marco",
                         .TiersInformes = true,
                         .Danse = "bachata",
                         .NiveauVise = "intermediaire",
                         .Ambiance = "on_bosse_serieusement",
                         .PlacesLeader = 0,
                         .PlacesFollower = 0,
                         .PlacesIndifferent = 1,
                         .ZoneID = zone->ID,
                         .ZoneQuartier = zone->Nom,
                         .EspaceID = espaceID};
  // One slot, 72 hours after seeding: seeded on Monday at 10:00, it runs on Thursday from 10:00 to
  // 11:30.
  const std::vector<coeur::CreneauAnnonce> creneaux = {
      {.Debut = maintenant + std::chrono::hours(72), .DureeMin = 90}};
  if (auto ok = depot.CreerAnnonce(ctx, a, creneaux, maintenant); !ok) {
    Journal("recette: annonce de cercle: {}", ok.error().Message());
  }
}

// Without marco's space there is no circle, and nothing is added. Each later part checks what
// exists first, which makes repeated runs harmless to existing records.
void semerLePremierCercle(Depot& depot, const Contexte& ctx) {
  auto espace = depot.EspaceParCode(ctx, codeEspaceDePersona("marco"));
  if (!espace || !*espace) { return; }
  const std::string& espaceID = (*espace)->ID;
  for (std::string_view cle : {"lea", "karim"}) {
    std::optional<Compte> c = lireCompteDePersona(depot, ctx, *personaParCle(cle));
    if (!c) { continue; }
    // Any membership, a departure or an exclusion included, is left as it is.
    auto adhesion = depot.AdhesionDe(ctx, espaceID, c->ID);
    if (!adhesion) {
      Journal("recette: adhésion {} au cercle de marco: {}", cle, adhesion.error().Message());
      continue;
    }
    if (*adhesion) { continue; }
    if (auto rejoint = depot.RejoindreEspace(ctx, espaceID, c->ID, "membre"); !rejoint) {
      Journal("recette: adhésion {} au cercle de marco: {}", cle, rejoint.error().Message());
    }
  }
  // Placed after the membership loop, so that karim has had his turn to join before his
  // announcement appears.
  semerLAnnonceDuCercle(depot, ctx, espaceID);
  auto invitations = depot.InvitationsDeLEspace(ctx, espaceID);
  // Only a list that was read and found empty is filled; after a read error nothing is added,
  // which avoids duplicates.
  if (invitations && invitations->empty()) {
    const std::vector<canal::Invite> lignes = {
        {.Nom = "Martin", .Prenom = "Élodie", .Email = "elodie.invitee@" + std::string(kDomaineRecette)},
        {.Prenom = "Invité·e de démo"},
    };
    if (auto ok = depot.CreerInvitations(ctx, espaceID, lignes); !ok) {
      Journal("recette: invitations du cercle: {}", ok.error().Message());
    }
  }
}

void synthetiserPersonas(Depot& depot, const Contexte& ctx) {
  for (const Persona& p : personasRecette()) {
    if (auto ok = synthetiserPersona(depot, ctx, p); !ok) {
      Journal("recette: persona {} non synthétisé: {}", p.Cle, ok.error().Message());
    }
  }
  // Runs after the whole table, since it looks up the accounts of lea and karim and the space of
  // marco.
  semerLePremierCercle(depot, ctx);
}

namespace {

// Built once at start-up; the routes hold it, and it holds the emptying it was given.
struct groupeRecette {
  groupeRecette(Serveur& s, std::shared_ptr<solo::MagasinDuLecteur> v)
      : vidage(std::move(v)),
        // The store is looked up at each call, never copied: the server's field is the one truth.
        handlers{*s.depot, *vidage, sessions(s), [&m = s.stockage]() { return m.get(); }} {}
  // A copy's handlers would still refer to the original's members, so copying is forbidden.
  groupeRecette(const groupeRecette&) = delete;
  groupeRecette& operator=(const groupeRecette&) = delete;

  // Must stay declared before `handlers`, which is initialised with a reference to what it points
  // at. It must not be null.
  std::shared_ptr<solo::MagasinDuLecteur> vidage;
  HandlersRecette handlers;
};

}  // namespace

// The handlers keep references to the server's store and to its object store field, so the server
// must outlive the routes.
void enregistrerRoutesRecette(Multiplexeur& mux, Serveur& s, std::shared_ptr<solo::MagasinDuLecteur> vidage) {
  using H = HandlersRecette;
  auto g = std::make_shared<const groupeRecette>(s, std::move(vidage));
  // The handlers below are bound to a raw pointer into the group; handing `g` over here is what
  // keeps that pointer valid after this function returns.
  multiplexeurQuiRetient retient(mux, g);
  Multiplexeur& m = retient;
  const H* h = &g->handlers;
  m.Handle("GET /v0/recette/personas", std::bind_front(&H::ListerLesPersonas, h), OptionsRoute{.SansAttente = true});
  m.Handle("POST /v0/recette/session/{cle}", std::bind_front(&H::OuvrirUneSession, h));
  // The only one of the four wrapped in Auth, because LireLEtat needs the signed-in account.
  m.Handle("GET /v0/recette/etat", s.Auth(std::bind_front(&H::LireLEtat, h)));
  m.Handle("POST /v0/recette/personas/{cle}/reinitialiser", std::bind_front(&H::Reinitialiser, h));
}
