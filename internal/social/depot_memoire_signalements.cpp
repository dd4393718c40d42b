/*
 * Keeps the reports of the in-memory repository, under the same mutex as the rest of mem_.
 * Creation first charges the comment's size to its author in mem_.Textes, and stores the report
 * only if that succeeds. Reads give all reports, newest first, whole or in pages; texteDe measures
 * a report the same way for the charge and for the pages.
 */
#include "internal/social/depot_memoire.hpp"

#include "internal/socle/identifiants.hpp"
#include "internal/socle/pages_par_id.hpp"

namespace social {

namespace {

// Newest first, as PostgreSQL orders them by cree_le DESC, id DESC.
bool plusRecent(const Signalement& a, const Signalement& b) {
  // The id settles equal times, so two distinct reports never tie and the order stays total.
  return a.CreeLe != b.CreeLe ? a.CreeLe > b.CreeLe : a.ID > b.ID;
}

bool tous(const Signalement&) { return true; }

std::int64_t texteDe(const Signalement& s) { return OctetsDeTexte({s.Commentaire}); }

}  // namespace

std::expected<Signalement, Erreur> ModerationMemoire::CreerSignalement(const Contexte&, const Signalement& s) {
  Signalement stocke = s;
  stocke.ID = NouvelUUID();
  stocke.Etat = "ouvert";
  std::lock_guard verrou(mem_.Mu);
  // A report without an author has no account to charge. The charge comes before the insertion, so
  // a refusal returns its error with nothing stored.
  if (!stocke.SignaleurID.empty()) {
    if (auto ok = mem_.Textes.Ajuster(stocke.SignaleurID, texteDe(stocke)); !ok) { return std::unexpected(ok.error()); }
  }
  stocke.CreeLe = std::chrono::system_clock::now();
  mem_.Signalements.emplace(stocke.ID, stocke);
  return stocke;
}

std::expected<std::vector<Signalement>, Erreur> ModerationMemoire::Signalements(const Contexte&) {
  std::lock_guard verrou(mem_.Mu);
  std::vector<Signalement> lus;
  for (const std::string& id : IdsDansLOrdre(mem_.Signalements, tous, plusRecent)) {
    // The ids were read under this same lock, so at() finds each of them.
    lus.push_back(mem_.Signalements.at(id));
  }
  return lus;
}

std::expected<DebutDeListe<Signalement>, Erreur> ModerationMemoire::DebutSignalements(const Contexte&,
                                                                                      const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return DebutDeLaTable(mem_.Signalements, b, tous, plusRecent, texteDe);
}

std::expected<std::vector<Signalement>, Erreur> ModerationMemoire::SignalementsParIDs(
    const Contexte&, const std::vector<std::string>& ids, const BornePage& b) {
  std::lock_guard verrou(mem_.Mu);
  return PageDeLaTable(mem_.Signalements, ids, b, texteDe);
}

}  // namespace social
