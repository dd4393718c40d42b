#include "racine/transverse/helloasso.hpp"

#include <openssl/evp.h>

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "internal/socle/bornes_texte.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/json_requete.hpp"
#include "internal/socle/masquage.hpp"
#include "internal/socle/secrets.hpp"
#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/depot/depot.hpp"
#include "racine/transverse/flux_signes.hpp"
#include "racine/transverse/google.hpp"
#include "racine/serveur.hpp"

namespace json = boost::json;
using Instant = std::chrono::system_clock::time_point;

namespace {

constexpr std::string_view kMarqueScelle = "aesgcm1:";
constexpr std::size_t kNonce = 12;
constexpr std::size_t kEtiquette = 16;
constexpr std::size_t kExtraitCorps = 512;
// A peer that hands out continuation tokens for ever must not hold the request for ever.
constexpr int kPagesMax = 1000;
constexpr std::int64_t kExpirationMax = 10LL * 365 * 24 * 3600;
constexpr std::string_view kFluxHelloAsso = "helloasso";

struct LibererCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxChiffre = std::unique_ptr<EVP_CIPHER_CTX, LibererCtx>;

const unsigned char* octets(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// ---- Numbers as their text: an order id beyond double precision stays the order it names.

class manieurNombresEnTexte {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool on_document_begin(boost::system::error_code&) {
    pile.reset();
    return true;
  }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::system::error_code&) {
    pile.push_array(n);
    return true;
  }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(std::size_t n, boost::system::error_code&) {
    pile.push_object(n);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_string(s);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_chars(s);  // the same buffer serves keys and strings
    return true;
  }
  bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, boost::system::error_code&) {
    nombre_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view s, boost::system::error_code&) { return nombre(s); }
  bool on_uint64(std::uint64_t, json::string_view s, boost::system::error_code&) { return nombre(s); }
  bool on_double(double, json::string_view s, boost::system::error_code&) { return nombre(s); }
  bool on_bool(bool b, boost::system::error_code&) {
    pile.push_bool(b);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    pile.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

  json::value_stack pile{};

 private:
  bool nombre(json::string_view s) {
    nombre_.append(s.data(), s.size());
    pile.push_string(nombre_);
    nombre_.clear();
    return true;
  }
  std::string nombre_{};
};

// The document with every number as a string holding its exact text; nothing when it is not JSON.
std::optional<json::value> analyserNombresEnTexte(std::string_view texte) {
  json::parse_options o;
  o.max_depth = 64;
  json::basic_parser<manieurNombresEnTexte> p(o);
  boost::system::error_code ec;
  p.write_some(false, texte.data(), texte.size(), ec);
  if (ec || !p.done()) { return std::nullopt; }
  return p.handler().pile.release();
}

// ---- What HelloAsso answers.

std::string texteDe(const json::object& o, std::string_view cle) {
  const json::value* v = o.if_contains(cle);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

const json::object* objetDe(const json::object& o, std::string_view cle) {
  const json::value* v = o.if_contains(cle);
  return v && v->is_object() ? &v->as_object() : nullptr;
}

// Digits, with a sign at most: the text of an integer, never "1e3" or "12.0".
bool entierDecimal(std::string_view s) {
  if (s.starts_with('-')) { s.remove_prefix(1); }
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The body's first bytes for the log, with the call's secrets blotted out in case the peer echoes
// them. Blotted before the cut: a secret lying across it would otherwise leave its first part.
std::string extrait(std::string_view corps, std::initializer_list<std::string_view> secrets) {
  std::string e = MasquerSecrets(corps, secrets);
  if (e.size() > kExtraitCorps) { e.resize(kExtraitCorps); }
  return Quoter(e);
}

std::optional<commandeHelloAsso> lireCommande(const json::value& v) {
  if (!v.is_object()) { return std::nullopt; }
  const json::object& o = v.as_object();
  commandeHelloAsso c;
  c.ID = texteDe(o, "id");
  if (!entierDecimal(c.ID)) { c.ID.clear(); }
  if (const json::object* p = objetDe(o, "payer")) {
    c.PrenomPayeur = texteDe(*p, "firstName");
    c.NomPayeur = texteDe(*p, "lastName");
    c.EmailPayeur = texteDe(*p, "email");
  }
  c.FormSlug = texteDe(o, "formSlug");
  for (auto [cle, champ, cible] : {std::tuple{"items", "name", &c.Articles}, std::tuple{"payments", "state", &c.Paiements}}) {
    const json::value* liste = o.if_contains(cle);
    if (!liste || liste->is_null()) { continue; }
    if (!liste->is_array()) { return std::nullopt; }
    for (const json::value& x : liste->as_array()) {
      cible->push_back(x.is_object() ? texteDe(x.as_object(), champ) : std::string());
    }
  }
  return c;
}

// ---- The linking flow.

struct fluxHelloAsso {
  std::string etat{};
  std::string retour{};
  std::string verifier{};
};

std::string aleatoire() { return EncoderBase64(OctetsAleatoires(32), Base64::URLSansRemplissage); }

std::string defiS256(std::string_view verifier) { return EncoderBase64(Sha256(verifier), Base64::URLSansRemplissage); }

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
  for (auto [cle, cible] : {std::pair{"etat", &f.etat}, std::pair{"retour", &f.retour}, std::pair{"verifier", &f.verifier}}) {
    const json::value* x = o.if_contains(cle);
    if (!x || !x->is_string()) { return std::nullopt; }
    *cible = std::string(x->as_string());
  }
  if (f.etat.empty() || f.verifier.empty()) { return std::nullopt; }
  return f;
}

std::string cookieFlux(std::string_view valeur, std::chrono::seconds vie, bool secure) {
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly{}; SameSite=Lax", NomCookieHelloAsso, valeur, vie.count(),
                     secure ? "; Secure" : "");
}

// The sign-in's return-path rule, with "/espaces-cours" for every value it refuses.
std::string retourApresLiaison(std::string_view retour) {
  constexpr std::string_view kParDefaut = "/espaces-cours";
  if (retour.empty() || retour.front() != '/' || retour.starts_with("//") ||
      retour.find_first_of("\\\r\n") != std::string_view::npos) {
    return std::string(kParDefaut);
  }
  std::string chemin = cheminRetour(retour);
  // cheminRetour answers "/" for what it refuses; only "/" itself, with a query or fragment or not,
  // is accepted and gives "/".
  if (chemin == "/" && retour.size() > 1 && retour[1] != '?' && retour[1] != '#') { return std::string(kParDefaut); }
  return chemin;
}

// ---- Views.

json::object vueLiaison(const canal::LiaisonHelloAsso& l) {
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

std::expected<canal::LiaisonHelloAsso, Refus> liaisonPossedee(Depot& depot, const Requete& r, const Compte& c) {
  auto id = IDDeLURL(r, "id", Domaine::LiaisonHelloasso);
  if (!id) { return std::unexpected(Refus{404, "liaison introuvable"}); }
  auto l = depot.LiaisonHelloAssoParID(r.Ctx(), *id);
  if (!l) {
    Journaliser(r, l.error());
    return std::unexpected(Refus{500, "erreur interne"});
  }
  // Same 404 for absent and for another account's: the answer must not tell which links exist.
  if (!*l || (*l)->CompteID != c.ID) { return std::unexpected(Refus{404, "liaison introuvable"}); }
  return **l;
}

void repondreProjections(Depot& depot, Reponse& w, const Requete& r, const std::string& liaisonID) {
  auto p = depot.ProjectionsDeLaLiaison(r.Ctx(), liaisonID);
  if (!p) {
    Journaliser(r, p.error());
    return WriteErr(w, 500, "erreur interne");
  }
  json::array vues;
  for (const canal::ProjectionBilletterie& x : *p) { vues.push_back(vueProjection(x)); }
  WriteJSON(w, 200, json::object{{"projections", std::move(vues)}});
}

void handleLier(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  const configHelloAsso& h = *s.helloasso;
  fluxHelloAsso f{aleatoire(), r.ParametreRequete("retour"), aleatoire()};
  // Bound to the account that starts it: a cookie set on another browser (from a sibling domain,
  // say) cannot make that browser's account link the starter's association.
  const std::string valeur = signerFlux(s.cleFlux, kFluxHelloAsso, c.ID, encoderFlux(f));
  w.AjouterEnTete("Set-Cookie", cookieFlux(valeur, DureeFluxHelloAsso, s.cookieSecure));
  const plateforme::ChampsHttp q{{"client_id", h.ClientID},
                                 {"code_challenge", defiS256(f.verifier)},
                                 {"code_challenge_method", "S256"},
                                 {"redirect_uri", h.RedirectURL},
                                 {"response_type", "code"},
                                 {"state", f.etat}};
  WriteRedirection(w, 302, h.BaseAuth + "/authorize?" + plateforme::EncoderFormulaire(q));
}

void handleRetour(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  const configHelloAsso& h = *s.helloasso;
  auto cookie = r.Cookie(NomCookieHelloAsso);
  if (!cookie) { return WriteErr(w, 400, "le parcours de liaison a expiré — recommence depuis l'écran"); }
  // Whatever follows, the flow is over: its cookie goes.
  w.AjouterEnTete("Set-Cookie", cookieFlux("", std::chrono::seconds(0), s.cookieSecure));
  auto texte = verifierFlux(s.cleFlux, kFluxHelloAsso, c.ID, *cookie);
  if (!texte && texte.error() == LectureFlux::NonSigne) {
    return WriteErr(w, 400, "état inattendu — recommence depuis l'écran");
  }
  auto brut = texte ? DecoderBase64(*texte, Base64::URLSansRemplissage) : std::nullopt;
  if (!brut) { return WriteErr(w, 400, "état illisible — recommence depuis l'écran"); }
  auto flux = decoderFlux(*brut);
  if (!flux || !EgalEnTempsConstant(r.ParametreRequete("state"), flux->etat)) {
    return WriteErr(w, 400, "état inattendu — recommence depuis l'écran");
  }
  const Instant echange = std::chrono::system_clock::now();
  auto jetons = echangerCode(h, r.Ctx(), r.ParametreRequete("code"), flux->verifier);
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
  if (auto cree = s.depot->CreerLiaisonHelloAsso(r.Ctx(), l); !cree) {
    Journaliser(r, cree.error());
    return WriteErr(w, 500, "liaison impossible");
  }
  const std::string origine = h.OrigineApp ? h.OrigineApp() : std::string();
  WriteRedirection(w, 302, origine + retourApresLiaison(flux->retour));
}

void handleLiaisons(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto l = s.depot->LiaisonsHelloAssoDuCompte(r.Ctx(), c.ID);
  if (!l) {
    Journaliser(r, l.error());
    return WriteErr(w, 500, "erreur interne");
  }
  json::array vues;
  for (const canal::LiaisonHelloAsso& x : *l) { vues.push_back(vueLiaison(x)); }
  WriteJSON(w, 200, json::object{{"liaisons", std::move(vues)}});
}

void handleDelier(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(*s.depot, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  if (auto ok = s.depot->SupprimerLiaisonHelloAsso(r.Ctx(), l->ID); !ok) {
    Journaliser(r, ok.error());
    return WriteErr(w, 500, "impossible de délier");
  }
  json::object o{{"etat", "deliee"}, {"id", EncoderID(Domaine::LiaisonHelloasso, l->ID)}};
  WriteJSON(w, 200, o);
}

void handleProjections(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(*s.depot, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  repondreProjections(*s.depot, w, r, l->ID);
}

void handleRemplacerProjections(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(*s.depot, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  auto req = DecoderCorps<projectionsReq>(r);
  if (!req) { return WriteErr(w, 400, "corps JSON illisible"); }
  std::vector<canal::ProjectionBilletterie> triples;
  for (const projectionReq& p : req->Projections) {
    const std::string form = rogne(p.FormSlug), tarif = rogne(p.Tarif);
    if (form.empty() || tarif.empty() || p.EspaceIDs.empty()) {
      return WriteErr(w, 400, "chaque projection porte un formulaire, un tarif et au moins un espace");
    }
    if (auto refus = TexteTropLong({{"form_slug", form, BorneNom}, {"tarif", tarif, BorneNom}})) {
      return WriteErr(w, 400, *refus);
    }
    for (const std::string& brut : p.EspaceIDs) {
      auto id = IDDuCorps(Domaine::Espace, brut);
      if (!id) { return WriteErr(w, 404, "espace introuvable"); }
      auto e = s.depot->EspaceParID(r.Ctx(), *id);
      if (!e) {
        Journaliser(r, e.error());
        return WriteErr(w, 500, "erreur interne");
      }
      if (!*e || (*e)->AnimateurID != c.ID) { return WriteErr(w, 404, "espace introuvable"); }
      triples.push_back(canal::ProjectionBilletterie{.FormSlug = form, .Tarif = tarif, .EspaceID = *id});
    }
  }
  if (auto ok = s.depot->RemplacerProjections(r.Ctx(), l->ID, triples); !ok) {
    Journaliser(r, ok.error());
    return WriteErr(w, 500, "enregistrement impossible");
  }
  repondreProjections(*s.depot, w, r, l->ID);
}

struct bilanRelecture {
  std::int64_t commandesLues = 0, dejaTraitees = 0, invitationsEmises = 0, invitationsRevoquees = 0,
               remboursementsConstates = 0;
};

void handleRelire(const Serveur& s, Reponse& w, const Requete& r, const Compte& c) {
  auto l = liaisonPossedee(*s.depot, r, c);
  if (!l) { return WriteRefus(w, l.error()); }
  auto commandes = commandesDeLOrganisation(*s.helloasso, r.Ctx(), l->OrganizationSlug, l->JetonAcces);
  if (!commandes) {
    Journaliser(r, commandes.error());
    if (commandes.error().est(errLiaisonExpiree)) {
      return WriteErrCode(w, 409, "liaison_expiree",
                          "la liaison HelloAsso a expiré — relie ton association depuis l'écran");
    }
    return WriteErr(w, 502, "HelloAsso n'a pas répondu — réessaie dans un instant");
  }
  auto projections = s.depot->ProjectionsDeLaLiaison(r.Ctx(), l->ID);
  if (!projections) {
    Journaliser(r, projections.error());
    return WriteErr(w, 500, "erreur interne");
  }
  std::map<std::string, std::vector<std::string>> espacesPour;
  for (const canal::ProjectionBilletterie& p : *projections) {
    espacesPour[p.FormSlug + "|" + p.Tarif].push_back(p.EspaceID);
  }

  const Instant t = std::chrono::system_clock::now();
  bilanRelecture b;
  b.commandesLues = static_cast<std::int64_t>(commandes->size());
  for (const commandeHelloAsso& o : *commandes) {
    if (o.ID.empty()) { continue; }
    auto vue = s.depot->CommandeVueParOrder(r.Ctx(), l->ID, o.ID);
    if (!vue) {
      Journaliser(r, vue.error());
      return WriteErr(w, 500, "erreur interne");
    }
    const bool payee = std::any_of(o.Paiements.begin(), o.Paiements.end(), [](const auto& p) { return p == "Authorized"; });
    const bool remboursee = !o.Paiements.empty() &&
                            std::all_of(o.Paiements.begin(), o.Paiements.end(), [](const auto& p) { return p == "Refunded"; });
    if (!*vue && payee) {
      std::vector<canal::InvitationDeBillet> billets;
      for (const std::string& article : o.Articles) {
        auto it = espacesPour.find(o.FormSlug + "|" + article);
        if (it == espacesPour.end()) { continue; }
        for (const std::string& espace : it->second) {
          billets.push_back({espace, {rogne(o.NomPayeur), rogne(o.PrenomPayeur), o.EmailPayeur}});
        }
      }
      canal::CommandeVue cv;
      cv.LiaisonID = l->ID;
      cv.OrderID = o.ID;
      cv.PayeurNom = rogne(o.PrenomPayeur + " " + o.NomPayeur);
      cv.PayeurEmail = o.EmailPayeur;
      cv.Etat = "payee";
      auto enr = s.depot->EnregistrerCommandePayee(r.Ctx(), cv, billets);
      if (!enr) {
        Journaliser(r, enr.error());
        return WriteErr(w, 500, billets.empty() ? "erreur interne" : "émission impossible");
      }
      b.invitationsEmises += static_cast<std::int64_t>(enr->second.size());
    } else if (*vue && (*vue)->Etat == "payee" && remboursee) {
      auto revoquees = s.depot->EnregistrerRemboursement(r.Ctx(), (*vue)->ID, t);
      if (!revoquees) {
        Journaliser(r, revoquees.error());
        return WriteErr(w, 500, "erreur interne");
      }
      if (!*revoquees) {
        ++b.dejaTraitees;  // a re-read running at the same time recorded the refund first
        continue;
      }
      ++b.remboursementsConstates;
      b.invitationsRevoquees += **revoquees;
    } else if (*vue) {
      ++b.dejaTraitees;
    }
  }
  json::object o{{"commandes_lues", b.commandesLues},
                 {"deja_traitees", b.dejaTraitees},
                 {"invitations_emises", b.invitationsEmises},
                 {"invitations_revoquees", b.invitationsRevoquees},
                 {"remboursements_constates", b.remboursementsConstates}};
  WriteJSON(w, 200, o);
}

std::string sansBarreFinale(std::string s) {
  while (!s.empty() && s.back() == '/') { s.pop_back(); }
  return s;
}

}  // namespace

// ---- The coffre.

std::expected<std::string, Erreur> coffreAESGCM::Sceller(std::string_view clair, std::string_view contexte) const {
  const std::string nonce = OctetsAleatoires(kNonce);
  std::string chiffre(clair.size(), '\0');
  unsigned char etiquette[kEtiquette];
  CtxChiffre c(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  const bool ok =
      c && EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, octets(cle_), octets(nonce)) == 1 &&
      EVP_EncryptUpdate(c.get(), nullptr, &n, octets(contexte), static_cast<int>(contexte.size())) == 1 &&
      EVP_EncryptUpdate(c.get(), reinterpret_cast<unsigned char*>(chiffre.data()), &n, octets(clair),
                        static_cast<int>(clair.size())) == 1 &&
      EVP_EncryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(chiffre.data()) + n, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kEtiquette), etiquette) == 1;
  if (!ok) { return std::unexpected(Erreur("jeton HelloAsso : chiffrement impossible")); }
  const std::string tout = nonce + chiffre + std::string(reinterpret_cast<const char*>(etiquette), kEtiquette);
  return std::string(kMarqueScelle) + EncoderBase64(tout);
}

std::expected<std::string, Erreur> coffreAESGCM::Ouvrir(std::string_view stocke, std::string_view contexte) const {
  if (!stocke.starts_with(kMarqueScelle)) { return std::string(stocke); }
  auto tout = DecoderBase64(stocke.substr(kMarqueScelle.size()));
  if (!tout || tout->size() < kNonce + kEtiquette) {
    return std::unexpected(Erreur("jeton HelloAsso scellé illisible"));
  }
  const std::string_view t(*tout);
  const std::string_view nonce = t.substr(0, kNonce), chiffre = t.substr(kNonce, t.size() - kNonce - kEtiquette);
  std::string etiquette(t.substr(t.size() - kEtiquette));
  std::string clair(chiffre.size(), '\0');
  CtxChiffre c(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  const bool ok =
      c && EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonce), nullptr) == 1 &&
      EVP_DecryptInit_ex(c.get(), nullptr, nullptr, octets(cle_), octets(nonce)) == 1 &&
      EVP_DecryptUpdate(c.get(), nullptr, &n, octets(contexte), static_cast<int>(contexte.size())) == 1 &&
      EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(clair.data()), &n, octets(chiffre),
                        static_cast<int>(chiffre.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kEtiquette), etiquette.data()) == 1 &&
      EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(clair.data()) + n, &fin) == 1;
  // A changed key, a changed value or a value moved from another row all end here.
  if (!ok) { return std::unexpected(Erreur("jeton HelloAsso scellé : authentification refusée")); }
  return clair;
}

std::optional<std::string> cleChiffrementDepuisTexte(std::string_view texte) {
  if (texte.size() == 64) {
    if (auto h = DecoderHex(texte)) { return h; }
  }
  for (Base64 v : {Base64::Standard, Base64::StandardSansRemplissage, Base64::URL, Base64::URLSansRemplissage}) {
    auto b = DecoderBase64(texte, v);
    if (b && b->size() == 32) { return b; }
  }
  return std::nullopt;
}

helloAssoLu configHelloAssoDepuisEnv(const Environnement& env) {
  helloAssoLu lu;
  if (auto cle = cleChiffrementDepuisTexte(env("HELLOASSO_CLE_CHIFFREMENT"))) {
    lu.coffre = std::make_shared<coffreAESGCM>(std::move(*cle));
  }
  const std::string client = env("HELLOASSO_CLIENT_ID");
  if (client.empty()) { return lu; }
  if (!lu.coffre) {
    lu.ligne = "⚠ HELLOASSO_CLIENT_ID défini mais HELLOASSO_CLE_CHIFFREMENT absente ou invalide (32 octets en "
               "hexadécimal ou base64) — routes /v0/helloasso ABSENTES";
    return lu;
  }
  auto c = std::make_shared<configHelloAsso>();
  c->ClientID = client;
  c->ClientSecret = env("HELLOASSO_CLIENT_SECRET");
  c->RedirectURL = env("HELLOASSO_REDIRECT_URL");
  c->BaseAuth = sansBarreFinale(env("HELLOASSO_BASE_AUTH"));
  if (c->BaseAuth.empty()) { c->BaseAuth = std::string(BaseAuthHelloAssoParDefaut); }
  c->BaseAPI = sansBarreFinale(env("HELLOASSO_BASE_API"));
  if (c->BaseAPI.empty()) { c->BaseAPI = std::string(BaseAPIHelloAssoParDefaut); }
  c->OrigineApp = [env] { return env("VELKOR_API_APP_ORIGIN"); };
  lu.config = std::move(c);
  lu.ligne = "liaison HelloAsso (palier A) active";
  return lu;
}

std::expected<jetonsHelloAsso, Erreur> LireJetonsHelloAsso(std::string_view corps) {
  boost::system::error_code ec;
  json::value v = json::parse(corps, ec);
  if (ec || !v.is_object()) { return std::unexpected(Erreur("helloasso token: réponse illisible")); }
  const json::object& o = v.as_object();
  jetonsHelloAsso j;
  j.AccessToken = texteDe(o, "access_token");
  j.RefreshToken = texteDe(o, "refresh_token");
  j.OrganizationSlug = texteDe(o, "organization_slug");
  if (const json::value* e = o.if_contains("expires_in"); e && e->is_int64()) {
    j.ExpiresIn = std::clamp<std::int64_t>(e->as_int64(), 0, kExpirationMax);
  }
  if (j.AccessToken.empty()) { return std::unexpected(Erreur("helloasso token: pas de jeton d'accès")); }
  if (j.OrganizationSlug.empty()) { return std::unexpected(Erreur("helloasso token: organization_slug vide")); }
  return j;
}

std::expected<pageCommandesHelloAsso, Erreur> LirePageCommandes(std::string_view corps) {
  auto v = analyserNombresEnTexte(corps);
  if (!v || !v->is_object()) { return std::unexpected(Erreur("helloasso orders: page illisible")); }
  const json::object& o = v->as_object();
  const json::value* data = o.if_contains("data");
  if (data && !data->is_null() && !data->is_array()) {
    return std::unexpected(Erreur("helloasso orders: data n'est pas une liste"));
  }
  pageCommandesHelloAsso page;
  if (!data || data->is_null() || data->as_array().empty()) { return page; }
  for (const json::value& x : data->as_array()) {
    auto cmd = lireCommande(x);
    if (!cmd) { return std::unexpected(Erreur("helloasso orders: commande illisible")); }
    page.Commandes.push_back(std::move(*cmd));
  }
  const json::object* pagination = objetDe(o, "pagination");
  page.Suite = pagination ? texteDe(*pagination, "continuationToken") : std::string();
  return page;
}

std::expected<jetonsHelloAsso, Erreur> echangerCode(const configHelloAsso& c, const Contexte& ctx,
                                                   std::string_view code, std::string_view verifier) {
  const plateforme::ChampsHttp champs{{"client_id", c.ClientID},
                                      {"client_secret", c.ClientSecret},
                                      {"code", std::string(code)},
                                      {"code_verifier", std::string(verifier)},
                                      {"grant_type", "authorization_code"},
                                      {"redirect_uri", c.RedirectURL}};
  auto rep = c.HTTP.PostFormulaire(ctx, c.BaseAuth + "/oauth2/token", champs);
  if (!rep) { return std::unexpected(rep.error()); }
  if (rep->Statut != 200) {
    return std::unexpected(Erreur(fmt::format("helloasso token: {} {}", rep->Statut,
                                              extrait(rep->Corps, {c.ClientSecret, code, verifier}))));
  }
  return LireJetonsHelloAsso(rep->Corps);
}

std::expected<std::vector<commandeHelloAsso>, Erreur> commandesDeLOrganisation(const configHelloAsso& c,
                                                                              const Contexte& ctx,
                                                                              std::string_view slug,
                                                                              std::string_view jeton) {
  const std::string base =
      c.BaseAPI + "/v5/organizations/" + plateforme::EncoderComposant(slug) + "/orders?withDetails=true&pageSize=100";
  const plateforme::ChampsHttp entetes{{"Authorization", "Bearer " + std::string(jeton)}};
  // One deadline for every page: each call's own time-out is shortened to what is left of it.
  const Contexte tout = ctx.AvecDelai(c.DelaiRelecture);
  std::size_t recus = 0;
  std::vector<commandeHelloAsso> toutes;
  std::set<std::string> suites;
  std::string suite;
  for (int n = 0; n < kPagesMax; ++n) {
    // Nobody would read the tally: stop asking the platform for pages.
    if (ctx.ClientParti()) { return std::unexpected(Erreur("helloasso orders: le client est parti")); }
    if (tout.Expire()) {
      return std::unexpected(Erreur(fmt::format("helloasso orders: relecture au-delà de {} ms", c.DelaiRelecture.count())));
    }
    if (recus >= c.PlafondRelecture) {
      return std::unexpected(Erreur(fmt::format("helloasso orders: plus de {} octets de pages", c.PlafondRelecture)));
    }
    // What this page may bring is what is left of the whole re-read's bound.
    plateforme::ParametresHttp p = c.HTTP.Parametres();
    p.PlafondCorps = std::min(p.PlafondCorps, c.PlafondRelecture - recus);
    const plateforme::ClientHttp http(p);
    const std::string url = suite.empty() ? base : base + "&continuationToken=" + plateforme::EncoderComposant(suite);
    auto rep = http.Get(tout, url, entetes);
    if (!rep) { return std::unexpected(rep.error()); }
    recus += rep->Corps.size();
    if (rep->Statut == 401) { return std::unexpected(Erreur(errLiaisonExpiree)); }
    if (rep->Statut != 200) {
      return std::unexpected(Erreur(fmt::format("helloasso orders: {} {}", rep->Statut, extrait(rep->Corps, {jeton}))));
    }
    auto page = LirePageCommandes(rep->Corps);
    if (!page) { return std::unexpected(page.error()); }
    if (page->Commandes.empty()) { return toutes; }
    std::move(page->Commandes.begin(), page->Commandes.end(), std::back_inserter(toutes));
    suite = std::move(page->Suite);
    // No token to ask the next page with, or one already followed: there is no further page to read.
    if (suite.empty() || !suites.insert(suite).second) { return toutes; }
  }
  return std::unexpected(Erreur(fmt::format("helloasso orders: plus de {} pages", kPagesMax)));
}

void enregistrerRoutesHelloAsso(Multiplexeur& mux, Serveur& s) {
  if (!s.helloasso) { return; }
  const Serveur* p = &s;
  auto route = [&s, p](void (*h)(const Serveur&, Reponse&, const Requete&, const Compte&)) {
    return s.Auth([p, h](Reponse& w, const Requete& r, const Compte& c) { h(*p, w, r, c); });
  };
  mux.Handle("GET /v0/helloasso/lier", route(&handleLier));
  mux.Handle("GET /v0/helloasso/retour", route(&handleRetour));
  mux.Handle("GET /v0/helloasso/liaisons", route(&handleLiaisons));
  mux.Handle("POST /v0/helloasso/liaisons/{id}/delier", route(&handleDelier));
  mux.Handle("GET /v0/helloasso/liaisons/{id}/projections", route(&handleProjections));
  mux.Handle("PUT /v0/helloasso/liaisons/{id}/projections", route(&handleRemplacerProjections));
  mux.Handle("POST /v0/helloasso/liaisons/{id}/relire", route(&handleRelire));
}
