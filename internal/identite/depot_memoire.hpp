#pragma once
// The identity area's in-memory state and its repository over it.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/identite/conditions.hpp"
#include "internal/identite/horloge.hpp"
#include "internal/identite/lieu_de_prise.hpp"
#include "internal/identite/orphelins.hpp"
#include "internal/identite/porte_idp.hpp"
#include "internal/identite/profil.hpp"
#include "internal/identite/sessions.hpp"
#include "internal/identite/verification_email.hpp"
#include "internal/socle/texte_du_compte.hpp"

namespace identite {

// The bytes of a profile's counted texts (texte_du_compte.hpp).
std::int64_t TexteDe(const Profil& p);

// The records of `parmi` whose key is one of `voulues`, found by that key (null for any other): how
// a page by keys finds its records where the state keeps them in a plain list or under another key,
// in one pass over them. Built and read under the lock; it holds the keys and records by reference.
template <class T>
class RecordsVoulus {
 public:
  template <class Plage>
  RecordsVoulus(const std::vector<std::string>& voulues, const Plage& parmi, std::string T::* cle) {
    for (const std::string& v : voulues) { index_.emplace(v, nullptr); }
    for (const T& e : parmi) {
      if (auto it = index_.find(e.*cle); it != index_.end()) { it->second = &e; }
    }
  }
  const T* operator()(const std::string& c) const {
    auto it = index_.find(c);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const T*> index_{};
};

struct EtatMemoire {
  std::mutex& Mu;  // the root's one mutex, shared by every area
  TextesDesComptes& Textes;  // the root's count of each account's free text, under Mu
  std::map<std::string, Compte> Comptes{};
  std::map<std::string, Session> Sessions{};  // by token digest
  std::map<std::string, IdentiteIdP> Identites{};  // by cleIdentite: provider "|" subject
  std::map<std::string, Profil> Profils{};         // by account identifier
  std::map<std::string, VerificationEmail> VerificationsEmail{};  // by request identifier
  struct EnvoiVerification {
    std::string CompteID{}, Email{};
    std::chrono::system_clock::time_point EnvoyeLe{};
  };
  std::vector<EnvoiVerification> EnvoisVerification{};  // the last hour's; kept when an account goes
  std::vector<ObjetOrphelin> Orphelins{};  // the orphan-object journal, in the order noted
  // Consumed sign-in states: digest to the instant it is forgotten, and the same by that instant.
  std::map<std::string, std::chrono::system_clock::time_point> EtatsConsommes{};
  std::multimap<std::chrono::system_clock::time_point, std::string> EtatsParEcheance{};
  std::map<std::string, std::string> ClesServeur{};  // by name, for the life of the process
};

// The key of a link in the memory state.
std::string cleIdentite(std::string_view fournisseur, std::string_view sujet);

class ComptesMemoire : public virtual DepotComptes,
                       public virtual DepotSessions,
                       public virtual FinDeSession,
                       public virtual DepotIdentitesIdP,
                       public virtual DepotEtatsConsommes,
                       public virtual DepotClesServeur,
                       public virtual DepotProfil,
                       public virtual DepotConditions,
                       public virtual DepotSessionsVisibles,
                       public virtual DepotVerificationEmail,
                       public virtual DepotOrphelins,
                       // The regime only: the zones are on the notebook's videos (the composite's).
                       public virtual DepotLieuDePrise {
 public:
  explicit ComptesMemoire(EtatMemoire& mem, Horloge horloge = {});

  // DepotComptes
  std::expected<Compte, Erreur> CreerCompte(const Contexte& ctx, const Compte& c) override;
  std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte& ctx, const std::string& email) override;
  std::expected<std::optional<Compte>, Erreur> CompteParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::map<std::string, Compte>, Erreur> ComptesParID(const Contexte& ctx,
                                                                   const std::vector<std::string>& ids) override;
  std::expected<std::vector<Compte>, Erreur> TousLesComptes(const Contexte& ctx) override;
  std::expected<DebutDeListe<Compte>, Erreur> DebutTousLesComptes(const Contexte& ctx, const BornePage& b) override;
  std::expected<std::vector<Compte>, Erreur> ComptesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                           const BornePage& b) override;
  std::expected<void, Erreur> SuspendreCompte(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> MarquerEmailVerifie(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> MarquerTelephoneVerifie(const Contexte& ctx, const std::string& id) override;
  std::expected<void, Erreur> MajZoneDuCompte(const Contexte& ctx, const std::string& id,
                                              const std::string& zone) override;

  // DepotSessions
  std::expected<void, Erreur> CreerSession(const Contexte& ctx, const Session& s) override;
  std::expected<std::optional<Session>, Erreur> SessionParJeton(const Contexte& ctx, const std::string& hash) override;
  std::expected<std::optional<CompteEnSession>, Erreur> CompteDeSession(const Contexte& ctx,
                                                                       const std::string& hash) override;

  // FinDeSession
  std::expected<void, Erreur> SupprimerSession(const Contexte& ctx, const std::string& hash) override;

  // DepotIdentitesIdP
  std::expected<void, Erreur> LierIdentite(const Contexte& ctx, const IdentiteIdP& l) override;
  std::expected<std::optional<Compte>, Erreur> CompteParIdentite(const Contexte& ctx, const std::string& fournisseur,
                                                                 const std::string& sujet) override;
  std::expected<std::vector<IdentiteIdP>, Erreur> IdentitesDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;

  // DepotEtatsConsommes
  std::expected<bool, Erreur> ConsommerEtat(const Contexte& ctx, const std::string& empreinte,
                                            std::chrono::seconds duree) override;

  // DepotClesServeur
  std::expected<std::string, Erreur> CleServeur(const Contexte& ctx, const std::string& nom,
                                                const std::string& candidate) override;

  // DepotProfil
  std::expected<std::optional<Profil>, Erreur> ProfilDuCompte(const Contexte& ctx,
                                                              const std::string& compteID) override;
  std::expected<void, Erreur> RemplacerProfil(const Contexte& ctx, const Profil& p) override;

  // DepotConditions
  std::expected<void, Erreur> AccepterConditions(const Contexte& ctx, const std::string& id,
                                                 const std::string& version, bool attestation18,
                                                 std::chrono::system_clock::time_point le) override;

  // DepotSessionsVisibles
  std::expected<std::vector<Session>, Erreur> SessionsDuCompte(const Contexte& ctx,
                                                              const std::string& compteID) override;
  std::expected<DebutDeListe<Session>, Erreur> DebutSessionsDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                     const BornePage& b) override;
  std::expected<std::vector<Session>, Erreur> SessionsParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  std::expected<bool, Erreur> SupprimerSessionDuCompte(const Contexte& ctx, const std::string& compteID,
                                                       const std::string& sessionID) override;
  std::expected<std::int64_t, Erreur> SupprimerAutresSessions(const Contexte& ctx, const std::string& compteID,
                                                              const std::string& hashGarde) override;

  // DepotVerificationEmail
  std::expected<VerificationEmail, Erreur> CreerVerificationEmail(const Contexte& ctx,
                                                                  const VerificationEmail& v) override;
  std::expected<std::optional<VerificationEmail>, Erreur> VerificationEmailParJeton(const Contexte& ctx,
                                                                                    const std::string& hash) override;
  std::expected<bool, Erreur> ConsommerVerificationEmail(const Contexte& ctx, const std::string& id) override;
  std::expected<bool, Erreur> CompterEnvoiVerification(const Contexte& ctx, const std::string& compteID,
                                                       const std::string& email,
                                                       std::chrono::system_clock::time_point maintenant) override;

  // DepotLieuDePrise
  std::expected<void, Erreur> MajChoixZonePrise(const Contexte& ctx, const std::string& compteID,
                                                const std::string& choix, const std::string& version,
                                                std::optional<std::chrono::system_clock::time_point> le) override;

  // DepotOrphelins
  std::expected<void, Erreur> NoterObjetOrphelin(const Contexte& ctx, const std::string& cle,
                                                 const std::string& motif) override;
  std::expected<void, Erreur> NoterPrefixeOrphelin(const Contexte& ctx, const std::string& prefixe,
                                             const std::string& motif) override;
  std::expected<std::vector<ObjetOrphelin>, Erreur> ObjetsOrphelins(const Contexte& ctx) override;
  std::expected<DebutDeListe<ObjetOrphelin>, Erreur> DebutObjetsOrphelins(const Contexte& ctx,
                                                                          const BornePage& b) override;
  std::expected<std::vector<ObjetOrphelin>, Erreur> ObjetsOrphelinsParCles(const Contexte& ctx,
                                                                           const std::vector<std::string>& cles,
                                                                           const BornePage& b) override;
  std::expected<void, Erreur> SupprimerObjetOrphelin(const Contexte& ctx, const std::string& cle) override;

  // The erasure's part in this area, the root's lock held by the caller (depot_memoire_oubli.cpp).
  std::string EmailDuCompteVerrouille(const std::string& compteID) const;  // empty for no account
  void OublierCompteVerrouille(const std::string& compteID);

 protected:
  Instant Maintenant() const;

 private:
  EtatMemoire& mem_;
  Horloge horloge_;
};

}  // namespace identite
