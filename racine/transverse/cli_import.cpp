#include "racine/transverse/cli_import.hpp"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <memory>

#include "internal/identite/comptes.hpp"
#include "internal/socle/compte.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/email.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/json.hpp"
#include "internal/socle/texte.hpp"
#include "internal/socle/utf8.hpp"
#include "racine/authz.hpp"
#include "racine/config.hpp"
#include "racine/depot/composite.hpp"
#include "racine/cablage/galerie.hpp"
#include "racine/cablage/lecteur.hpp"
#include "racine/porte_service.hpp"
#include "racine/cablage/qualification.hpp"
#include "racine/retenue.hpp"
#include "racine/serveur.hpp"
#include "racine/cablage/stockage_routes.hpp"

namespace {

namespace json = boost::json;

// The path as sent: percent-encoded, so a log line stays one line whatever the path holds.
std::string_view cheminJournal(const Requete& r) { return r.CheminBrut.empty() ? r.Chemin : r.CheminBrut; }

void refuserConditionsImport(Reponse& w) {
  json::object o;
  o["error"] = "les conditions de service n'ont pas été acceptées sur ce compte";
  o["code"] = "conditions_a_accepter";
  o["conditions_version_courante"] = identite::VersionConditionsCourante;
  TrierCles(o);
  WriteJSON(w, 403, o);
}

void garderImport(const HandlersImport& g, const HandlerCompte& h, Reponse& w, const Requete& r) {
  const std::string_view chemin = cheminJournal(r);
  if (!g.Porte || !g.Porte->prouve(r)) {
    Journal("import-cli: {} {} — REFUSÉ (secret absent ou invalide), depuis {}", r.Methode, chemin,
            r.AdresseDistante);
    return handleImportCheminInconnu(w, r);
  }
  const porteImport& porte = *g.Porte;
  const std::string adresse = porte.adresseVisee(r.EnTete("X-Velkor-Compte"));
  if (!porte.comptes.contains(adresse)) {
    Journal("import-cli: {} {} — REFUSÉ, compte {} hors de la liste du déploiement", r.Methode, chemin,
            Quoter(adresse));
    return WriteErrCode(w, 403, "compte_hors_perimetre_import",
                        "ce compte n'est pas dans la liste que ce déploiement autorise à l'import (en-tête "
                        "X-Velkor-Compte)");
  }
  auto lu = g.Comptes.CompteParEmail(r.Ctx(), adresse);
  if (!lu) {
    Journal("import-cli: {} {} — compte {} illisible : {}", r.Methode, chemin, Quoter(adresse), lu.error().Message());
    return WriteErr(w, 500, "erreur interne");
  }
  if (!*lu) {
    Journal("import-cli: {} {} — compte {} visé par la configuration mais ABSENT de la base", r.Methode, chemin,
            Quoter(adresse));
    return WriteErrCode(w, 404, "compte_import_introuvable",
                        "aucun compte pour cet email — la liste du déploiement vise un compte qui n'existe pas");
  }
  const Compte& c = **lu;
  if (!compteActif(c)) {
    Journal("import-cli: {} {} — compte {} suspendu", r.Methode, chemin, Quoter(adresse));
    return refuserCompteSuspendu(w);
  }
  // Whoever signs up first with a listed address holds it until its mail is confirmed: the gate acts
  // only for an owner who proved the address, or an attacker would receive the importer's videos.
  if (!c.EmailVerifie) {
    Journal("import-cli: {} {} — compte {} : email non vérifié", r.Methode, chemin, Quoter(adresse));
    return WriteErrCode(w, 403, "compte_import_non_verifie",
                        "l'email de ce compte n'est pas vérifié — la porte d'import n'agit que pour un compte dont "
                        "l'email est confirmé");
  }
  if (!identite::AJour(c)) {
    Journal("import-cli: {} {} — compte {} : conditions {}, courante {}", r.Methode, chemin, Quoter(adresse),
            Quoter(c.ConditionsVersion), Quoter(identite::VersionConditionsCourante));
    return refuserConditionsImport(w);
  }
  const auto debut = std::chrono::steady_clock::now();
  r.Contexte_ = AvecCompte(r.Ctx(), c);
  h(w, r, c);
  // The response records the status the handler wrote, or 200 when it wrote a body without one.
  Journal("import-cli: {} {} compte={} ({}) → {} en {}", r.Methode, chemin, c.EmailPrincipal,
          EncoderID(Domaine::Compte, c.ID), w.Statut(), DureeCourte(std::chrono::steady_clock::now() - debut));
}

// The gate's group and the handler groups of the ordinary routes, built over the same server: only
// the guard differs.
struct groupeImport {
  explicit groupeImport(Serveur& s)
      : porte{s.importCLI, *s.depot}, qualification(s), galerie(s), lecteur(s), stockage(armerLeStockage(s)) {}
  groupeImport(const groupeImport&) = delete;
  groupeImport& operator=(const groupeImport&) = delete;

  HandlersImport porte;
  groupeQualification qualification;
  groupeGalerie galerie;
  groupeLecteur lecteur;
  std::shared_ptr<const groupeStockage> stockage;  // the server's
};

}  // namespace

bool porteImport::prouve(const Requete& r) const { return prouveBearer(secret, r); }

bool porteImport::prouveEnTete(std::string_view authorization) const { return prouveBearer(secret, authorization); }

std::string porteImport::adresseVisee(std::string_view enTeteCompte) const {
  std::string adresse = NormaliserEmail(enTeteCompte);
  return adresse.empty() ? compteUnique() : adresse;
}

std::string porteImport::compteUnique() const { return comptes.size() == 1 ? *comptes.begin() : std::string(); }

std::pair<std::shared_ptr<const porteImport>, std::string> construirePorteImport(std::string_view drapeau,
                                                                                 std::string_view secret,
                                                                                 std::string_view comptes) {
  if (drapeau != "1") { return {nullptr, "drapeau VELKOR_IMPORT_CLI absent ou ≠ \"1\""}; }
  const std::string_view rogne = RognerEspaces(secret);
  if (rogne.empty()) {
    return {nullptr, "secret absent (VELKOR_IMPORT_CLI_SECRET vide : aucun Secret Vault matérialisé ici)"};
  }
  if (rogne.size() < kLongueurMinSecretImport) {
    return {nullptr, fmt::format("secret trop court ({} caractères, minimum {}) — un secret de dépannage "
                                 "n'est pas un secret",
                                 rogne.size(), kLongueurMinSecretImport)};
  }
  auto adresses = adminEmailsDepuisEnv(comptes);
  if (adresses.empty()) {
    return {nullptr, "aucun compte visé (VELKOR_IMPORT_CLI_COMPTES vide) — une porte sans cible ne sert à rien"};
  }
  const std::size_t n = adresses.size();
  return {std::make_shared<const porteImport>(porteImport{std::string(rogne), std::move(adresses)}),
          fmt::format("armée sur {} compte(s) visé(s)", n)};
}

std::optional<std::string> lignePorteImport(std::string_view drapeau, const std::shared_ptr<const porteImport>& porte,
                                            const std::string& description) {
  if (porte) {
    return fmt::format("⚠ PORTE D'IMPORT CLI ACTIVE ({}) — écriture hors navigateur, jeton porteur", description);
  }
  if (drapeau == "1") {
    return fmt::format("⚠ VELKOR_IMPORT_CLI=1 mais porte NON armée ({}) — routes /v0/import ABSENTES", description);
  }
  return std::nullopt;
}

Handler HandlersImport::Garde(HandlerCompte h) const {
  return [this, h = std::move(h)](Reponse& w, const Requete& r) { garderImport(*this, h, w, r); };
}

void HandlersImport::CompteVise(Reponse& w, const Requete&, const Compte& c) const {
  json::object o;
  o["id"] = EncoderID(Domaine::Compte, c.ID);
  o["email"] = c.EmailPrincipal;
  o["prenom"] = c.Prenom;
  o["statut"] = c.Statut;
  o["conditions_a_jour"] = identite::AJour(c);
  TrierCles(o);
  WriteJSON(w, 200, o);
}

void handleImportCheminInconnu(Reponse& w, const Requete&) {
  w.DefinirEnTete("Content-Type", "text/plain; charset=utf-8");
  w.DefinirEnTete("X-Content-Type-Options", "nosniff");
  w.EcrireStatut(404);
  w.Ecrire("404 page not found\n");
}

std::string DureeCourte(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  auto ms = round<milliseconds>(d).count();
  if (ms == 0) { return "0s"; }
  std::string signe = ms < 0 ? "-" : "";
  if (ms < 0) { ms = -ms; }
  if (ms < 1000) { return fmt::format("{}{}ms", signe, ms); }
  auto secondes = [](long long millis) {
    std::string t = fmt::format("{}.{:03}", millis / 1000, millis % 1000);
    while (t.back() == '0') { t.pop_back(); }
    if (t.back() == '.') { t.pop_back(); }
    return t + "s";
  };
  const long long h = ms / 3600000, m = ms / 60000 % 60, reste = ms % 60000;
  if (h > 0) { return fmt::format("{}{}h{}m{}", signe, h, m, secondes(reste)); }
  if (m > 0) { return fmt::format("{}{}m{}", signe, m, secondes(reste)); }
  return signe + secondes(reste);
}

void enregistrerRoutesPorteImport(Multiplexeur& mux, Serveur& s) {
  if (!s.importCLI) { return; }
  auto g = std::make_shared<groupeImport>(s);
  multiplexeurQuiRetient retient(mux, g);
  Multiplexeur& m = retient;
  const HandlersImport& porte = g->porte;
  auto garde = [&porte](HandlerCompte h) { return porte.Garde(std::move(h)); };
  solo::HandlersM16& q = g->qualification.handlers;
  solo::HandlersCarnetsPerso& perso = q.Perso;
  solo::HandlersLecteur& lecteur = g->lecteur.handlers;
  const solo::HandlersStockage& stockage = g->stockage->handlers;
  m.Handle("GET /v0/import/compte", garde(std::bind_front(&HandlersImport::CompteVise, &porte)));
  m.Handle("GET /v0/import/profs", garde(std::bind_front(&solo::HandlersM16::MonCarnetDeProfs, &q)));
  m.Handle("POST /v0/import/profs", garde(std::bind_front(&solo::HandlersM16::AjouterUnProf, &q)));
  m.Handle("GET /v0/import/lieux-perso", garde(std::bind_front(&solo::HandlersCarnetsPerso::MonCarnetDeLieux, &perso)));
  m.Handle("POST /v0/import/lieux-perso",
           garde(std::bind_front(&solo::HandlersCarnetsPerso::AjouterUnLieuPerso, &perso)));
  m.Handle("GET /v0/import/evenements",
           garde(std::bind_front(&solo::HandlersCarnetsPerso::MonCarnetDEvenements, &perso)));
  m.Handle("POST /v0/import/evenements",
           garde(std::bind_front(&solo::HandlersCarnetsPerso::AjouterUnEvenement, &perso)));
  m.Handle("GET /v0/import/videos",
           garde(std::bind_front(&solo::HandlersGalerie::PeindreLaGalerie, &g->galerie.handlers)));
  m.Handle("POST /v0/import/videos", garde(std::bind_front(&solo::HandlersLecteur::PoserVideo, &lecteur)));
  m.Handle("PATCH /v0/import/videos/{id}", garde(std::bind_front(&solo::HandlersLecteur::CorrigerVideo, &lecteur)));
  m.Handle("GET /v0/import/videos/{id}/qualification", garde(std::bind_front(&solo::HandlersM16::LireLaFiche, &q)));
  m.Handle("PUT /v0/import/videos/{id}/qualification",
           garde(std::bind_front(&solo::HandlersM16::QualifierLaVideo, &q)));
  m.Handle("POST /v0/import/videos/{id}/depot",
           garde(std::bind_front(&solo::HandlersStockage::DemanderUnDepot, &stockage)));
  m.Handle("POST /v0/import/videos/{id}/depot/confirmer",
           garde(std::bind_front(&solo::HandlersStockage::ConfirmerUnDepot, &stockage)));
  // Any other path or method under the gate: the same 404 as an unknown path, never a 405.
  auto inconnu = [](Reponse& w, const Requete& r, const Compte&) { handleImportCheminInconnu(w, r); };
  m.Handle("/v0/import/", garde(inconnu));
  m.Handle("/v0/import", garde(inconnu));
}
