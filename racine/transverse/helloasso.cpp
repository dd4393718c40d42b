/*
 * Links an account to a HelloAsso association through an OAuth code flow with PKCE, then turns the
 * association's paid orders into invitations. Lier puts the state, return path and verifier in a
 * signed cookie; Retour checks it, exchanges the code and stores the link with its tokens.
 * RemplacerProjections ties form and tariff pairs to spaces, and Relire applies those pairs to the
 * orders it fetches. The handlers that act on one link first pass through liaisonPossedee. The
 * routes are registered only when the server holds a HelloAsso configuration.
 */
#include "racine/transverse/helloasso.hpp"

#include <boost/json.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/chemin_retour.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/liste.hpp"
#include "internal/socle/liste_tiree.hpp"
#include "internal/socle/possession.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/depot/composite.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/transverse/flux_signes.hpp"

namespace json = boost::json;
using Instant = std::chrono::system_clock::time_point;

namespace {

constexpr std::string_view kFluxHelloAsso = "helloasso";

// ---- The linking flow.

struct fluxHelloAsso {
  // Sent to the provider as "state" and compared in Retour with the one that comes back.
  std::string etat{};
  // Stored as the request gave it; retourApresLiaison filters it only when the flow ends.
  std::string retour{};
  // The PKCE secret: the authorisation address carries only its SHA-256, and the value itself goes
  // out with the code exchange.
  std::string verifier{};
};

// 32 bytes give 43 characters without padding, the shortest verifier PKCE allows; drawing fewer
// bytes would break the exchange.
std::string aleatoire() { return EncoderBase64(OctetsAleatoires(32), Base64::URLSansRemplissage); }

// Hashes the verifier's characters as they are sent, not the 32 bytes they encode, as the S256
// method requires.
std::string defiS256(std::string_view verifier) { return EncoderBase64(Sha256(verifier), Base64::URLSansRemplissage); }

// Wrapped in base64url because the quotes and commas of JSON do not belong in a cookie value.
std::string encoderFlux(const fluxHelloAsso& f) {
  json::object o;
  o["etat"] = f.etat;
  o["retour"] = f.retour;
  o["verifier"] = f.verifier;
  return EncoderBase64(EncoderJSON(o), Base64::URLSansRemplissage);
}

// Three texts; the state and the verifier may not be empty.
std::optional<fluxHelloAsso> decoderFlux(std::string_view brut) {
  boost::system::error_code ec;
  json::value v = json::parse(brut, ec);
  if (ec || !v.is_object()) { return std::nullopt; }
  const json::object& o = v.as_object();
  fluxHelloAsso f;
  // Each key is written straight into its field through a pointer; keys outside this list are
  // ignored.
  for (auto [cle, cible] :
       {std::pair{"etat", &f.etat}, std::pair{"retour", &f.retour}, std::pair{"verifier", &f.verifier}}) {
    const json::value* x = o.if_contains(cle);
    if (!x || !x->is_string()) { return std::nullopt; }
    *cible = std::string(x->as_string());
  }
  // An empty return path is allowed, since retourApresLiaison replaces it with its default.
  if (f.etat.empty() || f.verifier.empty()) { return std::nullopt; }
  return f;
}

// Used both to set and to clear the cookie: a zero lifetime makes the browser drop it, and the
// same name and path are needed for that. SameSite=Lax still lets the cookie come along when the
// provider redirects the browser back with a GET, which Strict would prevent.
std::string cookieFlux(std::string_view valeur, std::chrono::seconds vie, bool secure) {
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly{}; SameSite=Lax", NomCookieHelloAsso, valeur, vie.count(),
                     secure ? "; Secure" : "");
}

// The sign-in's return-path rule, with "/espaces-cours" for every value it refuses.
std::string retourApresLiaison(std::string_view retour) {
  constexpr std::string_view kParDefaut = "/espaces-cours";
  // Browsers read "//name" as another host and treat a backslash like a slash, and a line break
  // has no place in a Location header.
  if (retour.empty() || retour.front() != '/' || retour.starts_with("//") ||
      retour.find_first_of("\\\r\n") != std::string_view::npos) {
    return std::string(kParDefaut);
  }
  std::string chemin = CheminRetour(retour);
  // CheminRetour answers "/" for what it refuses; only "/" itself, with a query or fragment or not,
  // is accepted and gives "/".
  if (chemin == "/" && retour.size() > 1 && retour[1] != '?' && retour[1] != '#') { return std::string(kParDefaut); }
  return chemin;
}

// ---- Views.

json::object vueLiaison(const canal::LiaisonHelloAsso& l) {
  // Only the identifier, the date and the slug go out; the link also holds the access and refresh
  // tokens, which stay on the server.
  json::object o;
  o["id"] = EncoderID(Domaine::LiaisonHelloasso, l.ID);
  o["liee_le"] = TempsRFC3339(l.LieeLe);
  o["organization_slug"] = l.OrganizationSlug;
  TrierCles(o);
  return o;
}

json::object vueProjection(const canal::ProjectionBilletterie& p) {
  json::object o;
  o["espace_id"] = EncoderID(Domaine::Espace, p.EspaceID);
  o["form_slug"] = p.FormSlug;
  o["tarif"] = p.Tarif;
  TrierCles(o);
  return o;
}

// One entry may name several spaces; RemplacerProjections turns it into one stored row for each of
// them.
struct projectionReq {
  std::string FormSlug{};
  std::string Tarif{};
  std::vector<std::string> EspaceIDs{};
  static constexpr auto ChampsJSON() {
    return std::tuple{Champ("form_slug", &projectionReq::FormSlug), Champ("tarif", &projectionReq::Tarif),
                      Champ("espace_ids", &projectionReq::EspaceIDs)};
  }
};

struct projectionsReq {
  std::vector<projectionReq> Projections{};
  static constexpr auto ChampsJSON() { return std::tuple{Champ("projections", &projectionsReq::Projections)}; }
};

std::string rogne(std::string_view s) { return std::string(RognerEspaces(s)); }

// ---- Handlers.

std::expected<canal::LiaisonHelloAsso, Refus> liaisonPossedee(canal::DepotBilletterie& depot, const Requete& r,
                                                              const Compte& c) {
  // The refusal comes back as a value, which the handler writes with WriteRefus before doing
  // anything else.
  return PossedeDeLURL(r, c, Domaine::LiaisonHelloasso, "liaison introuvable",
                       [&](const std::string& id) { return depot.LiaisonHelloAssoParID(r.Ctx(), id); });
}

// The counts of one Relire. They need not add up to commandesLues: an order that is unpaid and not
// yet recorded is read but enters no other count.
struct bilanRelecture {
  std::int64_t commandesLues = 0, dejaTraitees = 0, invitationsEmises = 0, invitationsRevoquees = 0,
               remboursementsConstates = 0;
};

// Paths such as "/authorize" are appended to these addresses, so "/auth//" must become "/auth" to
// avoid a double slash.
std::string sansBarreFinale(std::string s) {
  while (!s.empty() && s.back() == '/') { s.pop_back(); }
  return s;
}

}  // namespace

// ---- The coffre.

std::expected<std::string, Erreur> coffreDesJetons::Sceller(std::string_view clair, std::string_view contexte) const {
  return coffre_.Sceller(clair, contexte);
}

std::expected<std::string, Erreur> coffreDesJetons::Ouvrir(std::string_view stocke, std::string_view contexte) const {
  return coffre_.Ouvrir(stocke, contexte);
}

// The coffre is built whenever the key is readable, even with no client identifier, so a caller
// may receive a coffre without a configuration. A client identifier without a usable key gives the
// warning line and no configuration, and enregistrerRoutesHelloAsso then adds no route.
HelloAssoLu configHelloAssoDepuisEnv(const Environnement& env) {
  HelloAssoLu lu;
  if (auto cle = CleAESDepuisTexte(env("HELLOASSO_CLE_CHIFFREMENT"))) {
    lu.coffre = std::make_shared<coffreDesJetons>(std::move(*cle));
  }
  const std::string client = env("HELLOASSO_CLIENT_ID");
  if (client.empty()) { return lu; }
  if (!lu.coffre) {
    lu.ligne = "⚠ HELLOASSO_CLIENT_ID défini mais HELLOASSO_CLE_CHIFFREMENT absente ou invalide (32 octets en "
               "hexadécimal ou base64) — routes /v0/helloasso ABSENTES";
    return lu;
  }
  auto c = std::make_shared<ConfigHelloAsso>();
  c->ClientID = client;
  c->ClientSecret = env("HELLOASSO_CLIENT_SECRET");
  c->RedirectURL = env("HELLOASSO_REDIRECT_URL");
  // Slashes are removed before the emptiness test, so a value of "/" also falls back to the
  // default address.
  c->BaseAuth = sansBarreFinale(env("HELLOASSO_BASE_AUTH"));
  if (c->BaseAuth.empty()) { c->BaseAuth = std::string(BaseAuthHelloAssoParDefaut); }
  c->BaseAPI = sansBarreFinale(env("HELLOASSO_BASE_API"));
  if (c->BaseAPI.empty()) { c->BaseAPI = std::string(BaseAPIHelloAssoParDefaut); }
  // The lambda holds its own copy of env because it runs after this function has returned; the
  // origin is looked up at each call, not fixed here.
  c->OrigineApp = [env] { return env("VELKOR_API_APP_ORIGIN"); };
  lu.config = std::move(c);
  lu.ligne = "liaison HelloAsso (palier A) active";
  return lu;
}

// ---- The group.

Instant HandlersHelloAsso::maintenant() const { return Maintenant ? Maintenant() : std::chrono::system_clock::now(); }

void HandlersHelloAsso::Lier(Reponse& w, const Requete& r, const Compte& c) {
  // State and verifier are two separate draws: the state appears in addresses, so the verifier
  // must not be deducible from it. The values follow the field order of fluxHelloAsso.
  fluxHelloAsso f{aleatoire(), r.ParametreRequete("retour"), aleatoire()};
  // Bound to the account that starts it: a cookie set on another browser (from a sibling domain,
  // say) cannot make that browser's account link the starter's association.
  const std::string valeur = signerFlux(CleFlux, kFluxHelloAsso, c.ID, encoderFlux(f));
  w.AjouterEnTete("Set-Cookie", cookieFlux(valeur, DureeFluxHelloAsso, CookieSecure));
  const plateforme::ChampsHttp q{{"client_id", Reglages.ClientID},
                                 {"code_challenge", defiS256(f.verifier)},
                                 {"code_challenge_method", "S256"},
                                 {"redirect_uri", Reglages.RedirectURL},
                                 {"response_type", "code"},
                                 {"state", f.etat}};
  WriteRedirection(w, 302, Reglages.BaseAuth + "/authorize?" + plateforme::EncoderFormulaire(q));
}

// The cookie, its signature and the state are all checked before the code is exchanged, so a flow
// that fails them costs no call to HelloAsso and writes nothing to the store.
void HandlersHelloAsso::Retour(Reponse& w, const Requete& r, const Compte& c) {
  auto cookie = r.Cookie(NomCookieHelloAsso);
  // The browser drops the cookie after DureeFluxHelloAsso, which is why its absence is reported as
  // an expired flow.
  if (!cookie) { return WriteErr(w, 400, "le parcours de liaison a expiré — recommence depuis l'écran"); }
  // Whatever follows, the flow is over: its cookie goes.
  w.AjouterEnTete("Set-Cookie", cookieFlux("", std::chrono::seconds(0), CookieSecure));
  auto texte = verifierFlux(CleFlux, kFluxHelloAsso, c.ID, *cookie);
  if (!texte && texte.error() == LectureFlux::NonSigne) {
    return WriteErr(w, 400, "état inattendu — recommence depuis l'écran");
  }
  // A value without the signed shape has no text to decode; it gets the same answer as a text that
  // is not base64url.
  auto brut = texte ? DecoderBase64(*texte, Base64::URLSansRemplissage) : std::nullopt;
  if (!brut) { return WriteErr(w, 400, "état illisible — recommence depuis l'écran"); }
  auto flux = decoderFlux(*brut);
  if (!flux || !EgalEnTempsConstant(r.ParametreRequete("state"), flux->etat)) {
    return WriteErr(w, 400, "état inattendu — recommence depuis l'écran");
  }
  // Read before the exchange so that the expiry errs on the early side: with a lifetime of 1800
  // seconds and a call lasting 3, the recorded end falls 3 seconds before one counted from the
  // answer.
  const Instant echange = maintenant();
  auto jetons = plateforme::EchangerCodeHelloAsso(Reglages, r.Ctx(), r.ParametreRequete("code"), flux->verifier);
  if (!jetons) {
    Journaliser(r, jetons.error());
    return WriteErr(w, 502, "HelloAsso n'a pas confirmé la liaison — réessaie dans un instant");
  }
  canal::LiaisonHelloAsso l;
  l.CompteID = c.ID;
  l.OrganizationSlug = jetons->OrganizationSlug;
  l.JetonAcces = jetons->AccessToken;
  l.JetonRafraichi = jetons->RefreshToken;
  l.ExpireLe = echange + std::chrono::seconds(jetons->ExpiresIn);
  if (auto cree = Billetterie.CreerLiaisonHelloAsso(r.Ctx(), l); !cree) {
    return RepondreEchec(w, r, cree.error(), "liaison impossible");
  }
  // Without an origin the redirect carries only the path, which the browser resolves against this
  // server.
  const std::string origine = Reglages.OrigineApp ? Reglages.OrigineApp() : std::string();
  WriteRedirection(w, 302, origine + retourApresLiaison(flux->retour));
}

void HandlersHelloAsso::Liaisons(Reponse& w, const Requete& r, const Compte& c) {
  RepondreListeEnPages(w, r,
                       ListeDuDepot(Billetterie, c.ID, &canal::DepotBilletterie::DebutLiaisonsHelloAssoDuCompte,
                                    &canal::DepotBilletterie::LiaisonsHelloAssoParIDs, &canal::LiaisonHelloAsso::ID),
                       "liaisons", vueLiaison);
}

void HandlersHelloAsso::Delier(Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(Billetterie, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  if (auto ok = Billetterie.SupprimerLiaisonHelloAsso(r.Ctx(), l->ID); !ok) {
    return RepondreEchec(w, r, ok.error(), "impossible de délier");
  }
  json::object o{{"etat", "deliee"}, {"id", EncoderID(Domaine::LiaisonHelloasso, l->ID)}};
  WriteJSON(w, 200, o);
}

void HandlersHelloAsso::Projections(Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(Billetterie, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  RepondreListe(w, r, Billetterie.ProjectionsDeLaLiaison(r.Ctx(), l->ID), "projections", vueProjection);
}

// The whole body is checked and expanded into triples before the store is touched, so a refusal on
// the third entry leaves the saved projections as they were. An empty list passes the loop and is
// handed to the store as an empty replacement.
void HandlersHelloAsso::RemplacerProjections(Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(Billetterie, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  auto req = DecoderCorps<projectionsReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON illisible"); }
  auto lireEspace = [&](const std::string& id) { return Espaces.EspaceParID(r.Ctx(), id); };
  std::vector<canal::ProjectionBilletterie> triples;
  for (const projectionReq& p : req->Projections) {
    // Trimmed before the tests, so a form or tariff made only of spaces is refused, and the
    // trimmed text is what Relire later matches against orders.
    const std::string form = rogne(p.FormSlug), tarif = rogne(p.Tarif);
    if (form.empty() || tarif.empty() || p.EspaceIDs.empty()) {
      return WriteErr(w, 400, "chaque projection porte un formulaire, un tarif et au moins un espace");
    }
    if (auto refus = TexteTropLong({{"form_slug", form, BorneNom}, {"tarif", tarif, BorneNom}})) {
      return WriteErr(w, 400, *refus);
    }
    for (const std::string& brut : p.EspaceIDs) {
      // May hold no identifier; the dereference below relies on DuCompte having refused that case.
      auto id = IDDuCorps(Domaine::Espace, brut);
      // Only a space the caller runs: another's answers as an unknown one.
      auto anime = DuCompte(r, c, id, "espace introuvable", lireEspace,
                            [](const canal::Espace& e) -> const std::string& { return e.AnimateurID; });
      if (!anime) { return WriteRefus(w, anime.error()); }
      // One row for each space: an entry with two spaces followed by one with three gives five
      // triples.
      triples.push_back(canal::ProjectionBilletterie{.FormSlug = form, .Tarif = tarif, .EspaceID = *id});
    }
  }
  if (auto ok = Billetterie.RemplacerProjections(r.Ctx(), l->ID, triples); !ok) {
    return RepondreEchec(w, r, ok.error(), "enregistrement impossible");
  }
  // Answers with what the store now holds rather than echoing the request.
  RepondreListe(w, r, Billetterie.ProjectionsDeLaLiaison(r.Ctx(), l->ID), "projections", vueProjection);
}

namespace {

using espacesParTarif = std::map<std::string, std::vector<std::string>>;

// One order of the re-read into the store: a newly paid one with the invitations its tickets
// yield, a paid one found refunded with its invitations revoked; one already seen is only counted.
std::expected<void, Refus> enregistrerCommande(canal::DepotBilletterie& depot, const Requete& r,
                                               const std::string& liaisonID, const plateforme::CommandeHelloAsso& o,
                                               const espacesParTarif& espacesPour, Instant t, bilanRelecture& b) {
  // This lookup decides the branch below. An order not yet recorded and without an authorised
  // payment matches none, so it leaves no trace and is examined afresh at the next re-read.
  auto vue = depot.CommandeVueParOrder(r.Ctx(), liaisonID, o.ID);
  if (!vue) { return std::unexpected(RefusEchec(r, vue.error())); }
  // One authorised payment is enough for the order to count as paid.
  const bool payee =
      std::any_of(o.Paiements.begin(), o.Paiements.end(), [](const auto& p) { return p == "Authorized"; });
  // Every payment must be refunded, and the emptiness test is needed because all_of is true on an
  // empty list. With one "Refunded" and one "Authorized", the order is paid and not refunded.
  const bool remboursee = !o.Paiements.empty() && std::all_of(o.Paiements.begin(), o.Paiements.end(),
                                                              [](const auto& p) { return p == "Refunded"; });
  if (!*vue && payee) {
    std::vector<canal::InvitationDeBillet> billets;
    for (const std::string& article : o.Articles) {
      // The key must be built exactly as in Relire, form then tariff: form "gala" and article
      // "plein" give "gala|plein".
      auto it = espacesPour.find(o.FormSlug + "|" + article);
      // An article without a projection yields no invitation, but the order is still recorded as
      // paid, so a projection added later does not reach it.
      if (it == espacesPour.end()) { continue; }
      // Repeated articles are not merged: two tickets of a tariff tied to three spaces give six
      // entries, all in the payer's name.
      for (const std::string& espace : it->second) {
        billets.push_back({espace, {rogne(o.NomPayeur), rogne(o.PrenomPayeur), o.EmailPayeur}});
      }
    }
    canal::CommandeVue cv;
    cv.LiaisonID = liaisonID;
    cv.OrderID = o.ID;
    // Joined first and trimmed after, so a missing first or last name leaves no stray space.
    cv.PayeurNom = rogne(o.PrenomPayeur + " " + o.NomPayeur);
    cv.PayeurEmail = o.EmailPayeur;
    // The refund branch below tests for this same text; change both together.
    cv.Etat = "payee";
    auto enr = depot.EnregistrerCommandePayee(r.Ctx(), cv, billets);
    if (!enr) {
      return std::unexpected(RefusEchec(r, enr.error(), billets.empty() ? "erreur interne" : "émission impossible"));
    }
    // Counts what the store reports as issued, not the size of the list it was given.
    b.invitationsEmises += static_cast<std::int64_t>(enr->second.size());
  } else if (*vue && (*vue)->Etat == "payee" && remboursee) {
    auto revoquees = depot.EnregistrerRemboursement(r.Ctx(), (*vue)->ID, t);
    if (!revoquees) { return std::unexpected(RefusEchec(r, revoquees.error())); }
    if (!*revoquees) {
      ++b.dejaTraitees;  // a re-read running at the same time recorded the refund first
      return {};
    }
    ++b.remboursementsConstates;
    // Two layers to unwrap: the outer one carries a failure, the inner one is empty when no refund
    // was recorded by this call.
    b.invitationsRevoquees += **revoquees;
  } else if (*vue) {
    // Covers a paid order that is not fully refunded as well as one whose recorded state is no
    // longer "payee".
    ++b.dejaTraitees;
  }
  return {};
}

}  // namespace

// Fetches the orders and loads the projections before the first write, so a failure in either
// leaves the store unchanged.
void HandlersHelloAsso::Relire(Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(Billetterie, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  auto commandes = plateforme::CommandesDeLOrganisation(Reglages, r.Ctx(), l->OrganizationSlug, l->JetonAcces);
  if (!commandes) {
    Journaliser(r, commandes.error());
    // An expired link has its own status and code, so the screen can offer to link again instead
    // of suggesting a retry.
    if (commandes.error().est(plateforme::ErrLiaisonExpiree)) {
      return WriteErrCode(w, 409, "liaison_expiree",
                          "la liaison HelloAsso a expiré — relie ton association depuis l'écran");
    }
    return WriteErr(w, 502, "HelloAsso n'a pas répondu — réessaie dans un instant");
  }
  auto projections = Billetterie.ProjectionsDeLaLiaison(r.Ctx(), l->ID);
  if (!projections) { return RepondreEchec(w, r, projections.error()); }
  espacesParTarif espacesPour;
  for (const canal::ProjectionBilletterie& p : *projections) {
    // Several projections may share a form and tariff; their spaces gather under one key.
    espacesPour[p.FormSlug + "|" + p.Tarif].push_back(p.EspaceID);
  }

  // One instant for the whole re-read, so all refunds found in it bear the same time.
  const Instant t = maintenant();
  bilanRelecture b;
  b.commandesLues = static_cast<std::int64_t>(commandes->size());
  for (const plateforme::CommandeHelloAsso& o : *commandes) {
    // Without an identifier an order could not be recognised at the next re-read. It is skipped,
    // though commandesLues already includes it.
    if (o.ID.empty()) { continue; }
    // Stops at the first failure without undoing the orders before it; a new re-read finds those
    // already recorded and goes on to the rest.
    if (auto ok = enregistrerCommande(Billetterie, r, l->ID, o, espacesPour, t, b); !ok) {
      return WriteRefus(w, ok.error());
    }
  }
  json::object o{{"commandes_lues", b.commandesLues},
                 {"deja_traitees", b.dejaTraitees},
                 {"invitations_emises", b.invitationsEmises},
                 {"invitations_revoquees", b.invitationsRevoquees},
                 {"remboursements_constates", b.remboursementsConstates}};
  WriteJSON(w, 200, o);
}

// ---- Registration.

namespace {

// The group and the settings it reads by reference, kept as long as the routes that call into it.
struct groupeHelloAsso {
  explicit groupeHelloAsso(Serveur& s)
      : reglages(s.helloasso), handlers{*s.depot, *s.depot, *reglages, s.cleFlux, s.cookieSecure} {}
  // Not copyable, because the routes keep a raw pointer to the handlers inside this object.
  groupeHelloAsso(const groupeHelloAsso&) = delete;
  groupeHelloAsso& operator=(const groupeHelloAsso&) = delete;

  // Declared before the handlers because members are initialised in that order and the handlers
  // are built from *reglages. Holding a share keeps the settings alive even if the server lets go
  // of its own.
  std::shared_ptr<const ConfigHelloAsso> reglages;
  HandlersHelloAsso handlers;
};

}  // namespace

void enregistrerRoutesHelloAsso(Multiplexeur& mux, Serveur& s) {
  if (!s.helloasso) { return; }
  auto groupe = std::make_shared<groupeHelloAsso>(s);
  multiplexeurQuiRetient retenu(mux, groupe);
  Multiplexeur& m = retenu;  // the interface carries the default route options
  using H = HandlersHelloAsso;
  // A raw pointer: the shared groupe handed to retenu is what keeps it valid after this function
  // returns.
  H* h = &groupe->handlers;
  // s.Auth supplies the signed-in account that each handler takes as its third argument.
  m.Handle("GET /v0/helloasso/lier", s.Auth(std::bind_front(&H::Lier, h)));
  // The return route needs the account too, since the cookie's MAC is checked against its
  // identifier.
  m.Handle("GET /v0/helloasso/retour", s.Auth(std::bind_front(&H::Retour, h)));
  m.Handle("GET /v0/helloasso/liaisons", s.Auth(std::bind_front(&H::Liaisons, h)));
  m.Handle("POST /v0/helloasso/liaisons/{id}/delier", s.Auth(std::bind_front(&H::Delier, h)));
  m.Handle("GET /v0/helloasso/liaisons/{id}/projections", s.Auth(std::bind_front(&H::Projections, h)));
  m.Handle("PUT /v0/helloasso/liaisons/{id}/projections", s.Auth(std::bind_front(&H::RemplacerProjections, h)));
  m.Handle("POST /v0/helloasso/liaisons/{id}/relire", s.Auth(std::bind_front(&H::Relire, h)));
}
