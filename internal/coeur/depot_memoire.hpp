/*
 * Holds the area's records in maps keyed by identifier and declares the repository class that
 * works on them through a reference. The state owns its maps but borrows the mutex and the text
 * counter, so both must outlive it, and the state must outlive the repository. Announcement
 * methods see to the locking themselves, whereas the erasure part expects the caller to hold the
 * mutex already. The TexteDe overloads weigh a record's free text; creating or editing an
 * announcement passes that weight to the counter first and changes the maps after it agrees.
 */
#pragma once
// The meetings area's in-memory state and its repository over it.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "internal/coeur/organisation.hpp"
#include "internal/socle/texte_du_compte.hpp"

namespace coeur {

// Two members are references, so the struct can be neither default-constructed nor assigned, and a
// copy would duplicate the maps while sharing the mutex and the counter: pass it by reference.
// Records point to one another by plain identifier strings that the maps do not enforce, so a
// writer has to check the target itself, as CreerAnnonce does for the zone.
struct EtatMemoire {
  // A std::mutex is not recursive: a method that holds it must not call another one that locks it,
  // or the thread waits on itself.
  std::mutex& Mu;                                           // the root's one mutex, shared by every area
  // CreerAnnonce and MajAnnonce call Ajuster before they write and stop on its error, so a refused
  // text leaves the records as they were.
  TextesDesComptes& Textes;  // the root's count of each account's free text, under Mu
  std::map<std::string, Lieu> Lieux{};                      // by place identifier
  // Creating or editing an announcement fails when its ZoneID is missing here. AnnoncesVisibles
  // also reads the zone's Centroide from here as the announcement's position.
  std::map<std::string, Zone> Zones{};                      // by zone identifier
  // The set holds an account once per place, so a repeated review cannot raise the count.
  std::map<std::string, std::set<std::string>> AvisLieu{};  // place → the accounts that reviewed it
  std::map<std::string, Presence> Presences{};              // by presence identifier
  // Iteration follows the identifiers and not the publication time, so lists are sorted after
  // filtering.
  std::map<std::string, Annonce> Annonces{};                       // by announcement identifier
  // Slots live apart from their announcement, and two methods write them: CreerAnnonce and
  // RemplacerCreneauxAnnonce. A missing key and an empty vector both read as no slots.
  std::map<std::string, std::vector<CreneauAnnonce>> CreneauxAnnonce{};  // announcement → slots by rank
  // AnnulerAnnonce scans the whole map by AnnonceID, because the key says nothing about the
  // announcement an application belongs to.
  std::map<std::string, Candidature> Candidatures{};                    // by application identifier
  std::map<std::string, SessionEntrainement> SessionsEntrainement{};  // by session identifier
  std::map<std::string, Participation> Participations{};              // by participation identifier
  // The publication time of announcements; empty: the system's clock.
  std::function<std::chrono::system_clock::time_point()> Horloge{};
};

// The bytes of a record's counted texts (texte_du_compte.hpp).
inline std::int64_t TexteDe(const Lieu& l) {
  // A free-text field added to Lieu has to be added to this list too, or its bytes stay out of the
  // account's count.
  return OctetsDeTexte({l.Nom, l.Quartier, l.AdresseExacte, l.Sol, l.Surface});
}
inline std::int64_t TexteDe(const Zone& z) { return OctetsDeTexte({z.Nom}); }
// Status, identifiers and ZoneQuartier are not counted. MajAnnonce adjusts the count by the change
// in NiveauVise alone, which matches this sum as long as it leaves DeclarationContexte and Danse
// untouched; making either editable there means widening that difference.
inline std::int64_t TexteDe(const Annonce& a) { return OctetsDeTexte({a.DeclarationContexte, a.Danse, a.NiveauVise}); }
inline std::int64_t TexteDe(const Candidature& c) { return OctetsDeTexte({c.Message}); }

// The base is virtual, so a class that combines several repositories keeps a single
// DepotOrganisation, which the most derived class then constructs.
class OrganisationMemoire : public virtual DepotOrganisation {
 public:
  // Nothing is copied: two repositories built over the same state see the same records and share
  // its lock.
  explicit OrganisationMemoire(EtatMemoire& etat) : Etat(etat) {}

  // DepotZones (depot_memoire_zones.cpp)
  std::expected<Zone, Erreur> CreerZone(const Contexte& ctx, const Zone& z) override;
  // The optional inside the expected keeps absence apart from failure, so a caller tests both
  // layers before reading the zone.
  std::expected<std::optional<Zone>, Erreur> ZoneParID(const Contexte& ctx, const std::string& id) override;
  std::expected<std::vector<Zone>, Erreur> Zones(const Contexte& ctx) override;

  // DepotLieux (depot_memoire_lieux.cpp)
  std::expected<Lieu, Erreur> CreerLieu(const Contexte& ctx, const Lieu& l) override;
  std::expected<std::optional<Lieu>, Erreur> LieuParID(const Contexte& ctx, const std::string& id) override;
  // Places are handed to the callback by const reference instead of being returned; a callback
  // that wants to keep one should copy it.
  std::expected<void, Erreur> ParcourirReferentiel(const Contexte& ctx, const std::optional<Coordonnee>& depart,
                                                   const std::function<void(const LieuSitue&)>& chacun) override;
  std::expected<std::vector<Lieu>, Erreur> LieuxDuCompte(const Contexte& ctx, const std::string& compteID) override;
  std::expected<void, Erreur> ParcourirLieuxDuCompte(const Contexte& ctx, const std::string& compteID,
                                                     const Visiteur<Lieu>& chaque) override;
  std::expected<std::vector<std::string>, Erreur> AvisLieuDuCompte(const Contexte& ctx,
                                                                   const std::string& compteID) override;
  std::expected<void, Erreur> AjouterAvisLieu(const Contexte& ctx, const std::string& lieuID,
                                              const std::string& compteID) override;
  std::expected<std::int64_t, Erreur> CompterAvisLieu(const Contexte& ctx, const std::string& lieuID) override;
  std::expected<void, Erreur> MarquerLieuVerifie(const Contexte& ctx, const std::string& lieuID) override;
  std::expected<void, Erreur> MajCoordonneesLieu(const Contexte& ctx, const std::string& lieuID, double latitude,
                                                 double longitude) override;

  // DepotPresences (depot_memoire_presences.cpp)
  std::expected<Presence, Erreur> CreerPresence(const Contexte& ctx, const Presence& p) override;
  std::expected<PresenceDeclaree, Erreur> DeclarerPresence(const Contexte& ctx, const Presence& p,
                                                           std::chrono::system_clock::time_point maintenant) override;
  std::expected<std::vector<Presence>, Erreur> PresencesDuLieu(
      const Contexte& ctx, const std::string& lieuID, std::chrono::system_clock::time_point maintenant) override;
  std::expected<std::vector<Presence>, Erreur> PresencesDuCompte(const Contexte& ctx,
                                                                 const std::string& compteID) override;
  std::expected<bool, Erreur> SupprimerPresenceDuCompte(const Contexte& ctx, const std::string& compteID,
                                                        const std::string& presenceID) override;

  // DepotAnnoncesComplet, DepotAnnoncesEspace (depot_memoire_annonces.cpp)
  std::expected<std::optional<Annonce>, Erreur> AnnonceParID(const Contexte& ctx, const std::string& id) override;
  // Active, expired and cancelled announcements alike, latest publication first.
  std::expected<std::vector<Annonce>, Erreur> AnnoncesDuCompte(const Contexte& ctx,
                                                               const std::string& compteID) override;
  std::expected<void, Erreur> ParcourirAnnoncesDuCompte(const Contexte& ctx, const std::string& compteID,
                                                        const Visiteur<Annonce>& chaque) override;
  // Selects and orders as AnnoncesDuCompte does, but passes the bounds in b and the text weight of
  // a record to the paging helper instead of returning the whole list.
  std::expected<DebutDeListe<Annonce>, Erreur> DebutAnnoncesDuCompte(const Contexte& ctx, const std::string& compteID,
                                                                     const BornePage& b) override;
  // Selects by identifier alone, with no test of owner, status or expiry: whoever calls it decides
  // which identifiers may be shown.
  std::expected<std::vector<Annonce>, Erreur> AnnoncesParIDs(const Contexte& ctx, const std::vector<std::string>& ids,
                                                             const BornePage& b) override;
  // The result carries the identifier, status and dates set here, so callers must go on with it
  // and not with the record they passed in. maintenant serves to count the active announcements,
  // while the publication time comes from the state's Horloge; a test that fixes one must fix the
  // other as well.
  std::expected<Annonce, Erreur> CreerAnnonce(const Contexte& ctx, const Annonce& a,
                                              const std::vector<CreneauAnnonce>& creneaux,
                                              std::chrono::system_clock::time_point maintenant) override;
  // Announcements attached to a space are left out; AnnoncesDeLEspace lists those.
  std::expected<std::vector<AnnonceSituee>, Erreur> AnnoncesVisibles(
      const Contexte& ctx, std::chrono::system_clock::time_point maintenant,
      const std::optional<Coordonnee>& depart) override;
  // The lock is released on return, so the figure may be stale by the time it is used. The ceiling
  // itself is enforced inside CreerAnnonce, which counts again under the lock that covers its
  // insertion.
  std::expected<std::int64_t, Erreur> CompterAnnoncesActives(const Contexte& ctx, const std::string& compteID,
                                                             std::chrono::system_clock::time_point maintenant) override;
  // An unknown identifier gives an empty list and not an error.
  std::expected<std::vector<CreneauAnnonce>, Erreur> CreneauxDeLAnnonce(const Contexte& ctx,
                                                                        const std::string& id) override;
  // Announcements without slots have no entry in the result, so look them up with find and not
  // with at.
  std::expected<std::map<std::string, std::vector<CreneauAnnonce>>, Erreur> CreneauxDesAnnonces(
      const Contexte& ctx, const std::vector<std::string>& ids) override;
  // Changes the level, ambiance, places and zone; other differences in the given record are
  // ignored without an error. An unknown identifier succeeds and does nothing.
  std::expected<void, Erreur> MajAnnonce(const Contexte& ctx, const Annonce& a) override;
  // The whole list is replaced and its slots get new identifiers, even those whose time did not
  // change, so a slot identifier kept from before no longer matches.
  std::expected<void, Erreur> RemplacerCreneauxAnnonce(const Contexte& ctx, const std::string& id,
                                                       const std::vector<CreneauAnnonce>& creneaux) override;
  // Can be repeated: a second call keeps the first cancellation time. It also writes to the
  // applications, so both maps must stay under the same mutex.
  std::expected<void, Erreur> AnnulerAnnonce(const Contexte& ctx, const std::string& id,
                                             std::chrono::system_clock::time_point le) override;
  // Active and unexpired announcements of that space, latest first; the limit depends on the
  // maintenant passed in.
  std::expected<std::vector<Annonce>, Erreur> AnnoncesDeLEspace(
      const Contexte& ctx, const std::string& espaceID, std::chrono::system_clock::time_point maintenant) override;
  std::expected<DebutDeListe<Annonce>, Erreur> DebutAnnoncesDeLEspace(const Contexte& ctx, const std::string& espaceID,
                                                                      std::chrono::system_clock::time_point maintenant,
                                                                      const BornePage& b) override;

  // DepotCandidatures (depot_memoire_candidatures.cpp)
  std::expected<Candidature, Erreur> CreerCandidature(const Contexte& ctx, const Candidature& c,
                                                      std::chrono::system_clock::time_point maintenant) override;
  std::expected<std::optional<Candidature>, Erreur> CandidatureParID(const Contexte& ctx,
                                                                      const std::string& id) override;
  // Looks an application up by the pair of announcement and candidate, whereas the state's map is
  // keyed by the application's own identifier.
  std::expected<std::optional<Candidature>, Erreur> CandidatureDe(const Contexte& ctx, const std::string& annonceID,
                                                                   const std::string& candidatID) override;
  std::expected<std::vector<Candidature>, Erreur> CandidaturesDeLAnnonce(const Contexte& ctx,
                                                                         const std::string& annonceID) override;
  std::expected<std::vector<Candidature>, Erreur> CandidaturesEmises(const Contexte& ctx,
                                                                     const std::string& candidatID) override;
  std::expected<DebutDeListe<Candidature>, Erreur> DebutCandidaturesDeLAnnonce(const Contexte& ctx,
                                                                               const std::string& annonceID,
                                                                               const BornePage& b) override;
  std::expected<DebutDeListe<Candidature>, Erreur> DebutCandidaturesEmises(const Contexte& ctx,
                                                                           const std::string& candidatID,
                                                                           const BornePage& b) override;
  std::expected<std::vector<Candidature>, Erreur> CandidaturesParIDs(const Contexte& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const BornePage& b) override;
  std::expected<void, Erreur> ParcourirCandidaturesEmises(const Contexte& ctx, const std::string& candidatID,
                                                          const Visiteur<Candidature>& chaque) override;
  // An application can leave the envoyee status without this call: AnnulerAnnonce turns it to
  // expiree directly and records no answer time.
  std::expected<bool, Erreur> RepondreCandidature(const Contexte& ctx, const std::string& id,
                                                  const std::string& statut, const std::string& formule,
                                                  std::chrono::system_clock::time_point le) override;

  // DepotSessionsEntrainement (depot_memoire_sessions_entrainement.cpp)
  std::expected<SessionEntrainement, Erreur> CreerSessionEntrainement(const Contexte& ctx, const SessionEntrainement& s,
                                                                      const std::vector<std::string>& invites) override;
  std::expected<std::optional<SessionEntrainement>, Erreur> SessionEntrainementParID(const Contexte& ctx,
                                                                                     const std::string& id) override;
  std::expected<std::optional<SessionEntrainement>, Erreur> SessionParAnnonce(const Contexte& ctx,
                                                                              const std::string& annonceID) override;
  std::expected<std::vector<SessionEntrainement>, Erreur> SessionsEntrainementDuCompte(
      const Contexte& ctx, const std::string& compteID) override;
  std::expected<DebutDeListe<SessionEntrainement>, Erreur> DebutSessionsEntrainementDuCompte(
      const Contexte& ctx, const std::string& compteID, const BornePage& b) override;
  std::expected<std::vector<SessionEntrainement>, Erreur> SessionsEntrainementParIDs(
      const Contexte& ctx, const std::vector<std::string>& ids, const BornePage& b) override;
  std::expected<void, Erreur> MajStatutSession(const Contexte& ctx, const std::string& id, const std::string& statut,
                                               std::chrono::system_clock::time_point le) override;
  std::expected<std::vector<Participation>, Erreur> ParticipationsDeLaSession(const Contexte& ctx,
                                                                              const std::string& sessionID) override;
  // A participation is addressed by session and account, here as in AjouterParticipation and
  // MajParticipation, and not by its own identifier.
  std::expected<std::optional<Participation>, Erreur> ParticipationDe(const Contexte& ctx,
                                                                     const std::string& sessionID,
                                                                     const std::string& compteID) override;
  std::expected<Participation, Erreur> AjouterParticipation(const Contexte& ctx, const std::string& sessionID,
                                                           const std::string& compteID) override;
  std::expected<void, Erreur> MajParticipation(const Contexte& ctx, const std::string& sessionID,
                                               const std::string& compteID, const std::string& statut,
                                               std::chrono::system_clock::time_point le) override;

  // The erasure's part in this area, the root's lock held by the caller (depot_memoire_oubli.cpp).
  void OublierCompteVerrouille(const std::string& compteID);
  void OublierVideoVerrouille(const std::string& videoID);

 protected:
  // Derived classes reach the maps directly through this reference and must then hold Etat.Mu
  // themselves.
  EtatMemoire& Etat;
};

}  // namespace coeur
