#pragma once
// The gallery's handler group over the server, and its thumbnail addresses.
#include "internal/solo/galerie_handlers.hpp"

struct Serveur;

// Thumbnail read addresses of the gallery's entries, from the server's object store.
class adressesDeVignettes final : public solo::AdressesDeVignettes {
 public:
  explicit adressesDeVignettes(const Serveur& s) : s_(s) {}
  void PoserAdresseDeVignette(const Contexte& ctx, const solo::Video& v, boost::json::object& vue) override;

 private:
  const Serveur& s_;
};

// Built once at start-up; the routes hold a share of it, so it lives as long as the table.
struct groupeGalerie {
  explicit groupeGalerie(Serveur& s);
  groupeGalerie(const groupeGalerie&) = delete;
  groupeGalerie& operator=(const groupeGalerie&) = delete;

  adressesDeVignettes vignettes;
  solo::HandlersGalerie handlers;
};

// Step 12 of the route table: the gallery and the grouping counts.
void enregistrerRoutesRegroupements(Multiplexeur& mux, Serveur& s);
