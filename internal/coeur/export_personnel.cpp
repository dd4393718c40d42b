/*
 * Renders an account's meeting data as JSON for its personal export. ClesExport pairs each
 * document key with a function that reads one kind of record from the store and writes it into the
 * document as it goes. Places, announcements and applications are walked one record at a time; the
 * other lists are read whole, then written. A read or write failure is returned to whoever runs
 * the key.
 */
#include "internal/coeur/export_personnel.hpp"

#include <boost/json.hpp>

#include "internal/socle/identifiants.hpp"
#include "internal/socle/json.hpp"

namespace coeur {

namespace json = boost::json;

// Identifiers are encoded under their own domain, so the store's raw values do not appear in this
// view.
boost::json::object VuePresenceExportee(const Presence& p) {
  return json::object{{"id", EncoderID(Domaine::Presence, p.ID)},
                      {"lieu_id", EncoderID(Domaine::Lieu, p.LieuID)},
                      {"debut", TempsRFC3339(p.Debut)},
                      {"fin", TempsRFC3339(p.Fin)},
                      {"cree_le", TempsRFC3339(p.CreeLe)}};
}

// Starts from the view the organiser already gets and adds the two declaration fields, so a change
// to that view also changes the export.
json::object VueAnnonceExportee(const Annonce& a, const std::vector<CreneauAnnonce>& creneaux,
                                std::chrono::system_clock::time_point maintenant) {
  json::object vue = AnnonceVueOrganisateur(creneaux, maintenant, nullptr, a);
  vue["declaration_contexte"] = a.DeclarationContexte;
  vue["tiers_informes"] = a.TiersInformes;
  return vue;
}

// References that may be absent go through EncoderIDOuNil, since the store reads a NULL reference
// as empty text. A duration of 0 stands for "not given" and is written as null; 90 is written as
// 90.
json::object VueSessionExportee(const SessionEntrainement& se, const std::optional<Participation>& participation) {
  json::object vue{{"id", EncoderID(Domaine::SessionEntrainement, se.ID)},
                   {"annonce_id", EncoderIDOuNil(Domaine::Annonce, se.AnnonceID)},
                   {"lieu_id", EncoderIDOuNil(Domaine::Lieu, se.LieuID)},
                   {"creneau", TempsRFC3339(se.Creneau)},
                   {"duree_min", se.DureeMin == 0 ? json::value(nullptr) : json::value(se.DureeMin)},
                   {"statut", se.Statut},
                   {"rejouee_de", EncoderIDOuNil(Domaine::SessionEntrainement, se.RejoueeDe)},
                   {"cree_le", TempsRFC3339(se.CreeLe)}};
  // Without a participation both keys are left out. With one that is not confirmed, "confirmee_le"
  // is present and null.
  if (participation) {
    vue["ma_participation"] = participation->Statut;
    vue["confirmee_le"] =
        participation->ConfirmeeLe ? json::value(TempsRFC3339(*participation->ConfirmeeLe)) : json::value(nullptr);
  }
  return vue;
}

// The announcements and the applications share one current time: the document's.
std::vector<CleDocument> ClesExport(DepotOrganisation& depot) {
  // Each function keeps a reference to the store, which must therefore outlive the returned list.
  // The account arrives at each call, so one list can serve several accounts.
  return {
      {"lieux_deposes",
       [&depot](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         // The result of doc.Element is handed back to the walk, which is how a failed write
         // reaches the store's loop.
         return EcrireEnListe(doc, [&] {
           return depot.ParcourirLieuxDuCompte(ctx, compteID, [&](const Lieu& l) { return doc.Element(VueLieu(l)); });
         });
       }},
      {"lieux_confirmes",
       [&depot](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         return EcrireListe(doc, depot.AvisLieuDuCompte(ctx, compteID),
                            [](const std::string& lieu) { return json::string(lieu); });
       }},
      {"presences",
       [&depot](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         return EcrireListe(doc, depot.PresencesDuCompte(ctx, compteID), VuePresenceExportee);
       }},
      {"annonces",
       [&depot](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         // Read once before the walk, so all the announcements are judged at the same instant
         // however long the writing takes.
         const auto maintenant = doc.Maintenant();
         return EcrireEnListe(doc, [&] {
           return depot.ParcourirAnnoncesDuCompte(ctx, compteID, [&](const Annonce& a) -> std::expected<void, Erreur> {
             // One more query per announcement, made while the walk is under way. Its failure is
             // returned through the visitor, so an announcement is never exported as if it had no
             // slots.
             auto creneaux = depot.CreneauxDeLAnnonce(ctx, a.ID);
             if (!creneaux) { return std::unexpected(creneaux.error()); }
             return doc.Element(VueAnnonceExportee(a, *creneaux, maintenant));
           });
         });
       }},
      {"candidatures",
       [&depot](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) {
         const auto maintenant = doc.Maintenant();
         return EcrireEnListe(doc, [&] {
           return depot.ParcourirCandidaturesEmises(ctx, compteID, [&](const Candidature& c) {
             return doc.Element(CandidatureVueCandidat(maintenant, c));
           });
         });
       }},
      // Its own and the others' it takes part in, with its participation when it has one.
      {"sessions_entrainement",
       [&depot](const Contexte& ctx, const std::string& compteID, DocumentEnFlux& doc) -> std::expected<void, Erreur> {
         // The sessions are loaded first, then each one costs a query for the account's
         // participation. A participation not found is no error: the session is still written,
         // without the two participation keys.
         return EcrireChacun(doc, depot.SessionsEntrainementDuCompte(ctx, compteID),
                             [&](const SessionEntrainement& se) -> std::expected<void, Erreur> {
                               auto participation = depot.ParticipationDe(ctx, se.ID, compteID);
                               if (!participation) { return std::unexpected(participation.error()); }
                               return doc.Element(VueSessionExportee(se, *participation));
                             });
       }},
  };
}

}  // namespace coeur
