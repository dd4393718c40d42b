/*
 * Puts zone and place names to the server's optional geocoder, and geocodes a stored place on
 * request. A zone search reports a missing geocoder as an error, whereas a place being created
 * simply goes without a point. The administrative route instead gives a status to each obstacle,
 * and saves the point it finds before answering.
 */
#include "racine/cablage/geocodage.hpp"

#include <boost/json.hpp>

#include "internal/geocodage/geocodage.hpp"
#include "internal/socle/echec.hpp"
#include "internal/socle/ecriture.hpp"
#include "internal/socle/http.hpp"
#include "internal/socle/identifiants.hpp"
#include "internal/socle/journal.hpp"
#include "internal/socle/texte.hpp"
#include "racine/depot/composite.hpp"
#include "racine/serveur.hpp"

std::expected<std::optional<Coordonnee>, Erreur> geocodeurDuServeur::Chercher(const Contexte& ctx,
                                                                              const std::string& nom) {
  if (!s_.geocodeur) { return std::unexpected(Erreur(errGeocodeurDormant)); }
  return s_.geocodeur->Chercher(ctx, nom);
}

std::optional<Coordonnee> geocodeurDeLieux::PourLieu(const Contexte& ctx, const coeur::Lieu& l) {
  return geocoderLieuPublic(s_, ctx, l);
}

std::optional<Coordonnee> geocoderLieuPublic(const Serveur& s, const Contexte& ctx, const coeur::Lieu& l) {
  // A home is only ever shown at the grain of its district: not even searched for.
  if (!s.geocodeur || l.Type == "domicile") { return std::nullopt; }
  const std::string requete = coeur::RequeteDeGeocodage(l);
  // A place that yields no query text is left without a point rather than sent as an empty search.
  if (requete.empty()) { return std::nullopt; }
  auto point = s.geocodeur->Chercher(ctx, requete);
  if (!point) {
    Journal("⚠ géocodage du lieu {} (type {}) en échec : {}", Quoter(l.Nom), l.Type, point.error().Message());
    return std::nullopt;
  }
  // A search that succeeded without a match is an empty optional here; it leaves without a log
  // line, unlike the failure above.
  return *point;
}

void handleAdminGeocoderLieu(Serveur& s, Reponse& w, const Requete& r) {
  // Tested first, so without a geocoder even an unknown place gets 501 rather than 404.
  if (!s.geocodeur) { return WriteErr(w, 501, "géocodeur non configuré"); }
  // An identifier that does not decode as a place gets the same 404 as a place the store does not
  // have.
  auto id = IDDeLURL(r, "id", Domaine::Lieu);
  if (!id) { return WriteErr(w, 404, "lieu introuvable"); }
  auto l = s.depot->LieuParID(r.Ctx(), *id);
  if (!l) { return RepondreEchec(w, r, l.error()); }
  if (!*l) { return WriteErr(w, 404, "lieu introuvable"); }
  // Before any search: a home never has a point, whatever the service would say.
  if ((*l)->Type == "domicile") {
    return WriteErr(w, 409, "un domicile n'a jamais de coordonnée exacte — il reste au quartier");
  }
  auto point = s.geocodeur->Chercher(r.Ctx(), coeur::RequeteDeGeocodage(**l));
  if (!point) {
    Journal("⚠ rattrapage géocodage du lieu {} en échec : {}", (*l)->ID, point.error().Message());
    return WriteErr(w, 502, "géocodeur injoignable");
  }
  const std::string publicID = EncoderID(Domaine::Lieu, (*l)->ID);
  // No match is a normal answer, a 200 with a null point and a reason; returning here leaves the
  // stored coordinates as they were.
  if (!*point) {
    boost::json::object o;
    o["coordonnee"] = nullptr;
    o["id"] = publicID;
    o["motif"] = "aucun résultat du géocodeur pour cette adresse";
    return WriteJSON(w, 200, o);
  }
  // The write precedes the answer, so a point is announced after the store has accepted it.
  if (auto ok = s.depot->MajCoordonneesLieu(r.Ctx(), (*l)->ID, (*point)->Latitude, (*point)->Longitude); !ok) {
    return RepondreEchec(w, r, ok.error());
  }
  boost::json::object o;
  o["coordonnee"] = coeur::VueCoordonnee(*point);
  o["id"] = publicID;
  WriteJSON(w, 200, o);
}

void enregistrerRoutesRattrapageGeocodage(Multiplexeur& mux, Serveur& s) {
  // The handler captures the server by reference, so the server must outlive the route table.
  mux.Handle(
      "POST /v0/admin/lieux/{id}/geocoder",
      s.requireServiceOuAdmin([&s](Reponse& w, const Requete& r, const Compte*) { handleAdminGeocoderLieu(s, w, r); }));
}
