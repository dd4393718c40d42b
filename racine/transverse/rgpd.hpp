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

void enregistrerRoutesRGPD(Multiplexeur& mux, Serveur& s);
