#pragma once
// The account holder's own data: the two routes that erase the account and export what it holds.
#include <chrono>
#include <expected>
#include <memory>
#include <string_view>

#include "internal/identite/sessions.hpp"
#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"
#include "internal/solo/magasin_objets.hpp"

class Depot;
class DocumentEnFlux;
struct Serveur;

inline constexpr std::string_view ConfirmationSuppression = "supprimer mon compte";

struct HandlersRGPD {
  Depot& Composite;  // the erasure and the export's sections, over every area
  // The server's slot, read at each erasure: the object store may be absent, and its keys then go
  // to the orphan journal.
  const std::unique_ptr<solo::MagasinObjets>& Magasin;
  identite::Sessions Sessions;  // the cookie an erasure clears

  void SupprimerMonCompte(Reponse& w, const Requete& r, const Compte& c);
  void ExporterMesDonnees(Reponse& w, const Requete& r, const Compte& c);
};

// The whole export, its head's keys and every area's in byte order, written to `doc` as read under
// `ctx`, down to its closing newline.
std::expected<void, Erreur> ecrireDocumentExport(Depot& d, const Contexte& ctx, const Compte& c,
                                                 std::chrono::system_clock::time_point genereLe, DocumentEnFlux& doc);

void enregistrerRoutesRGPD(Multiplexeur& mux, Serveur& s);
