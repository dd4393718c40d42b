#pragma once
// The glossary: a working list of reference spellings that administrators edit (terms are switched
// off and on, never deleted), and numbered publications, each a frozen snapshot of the active
// terms. The public reads the latest snapshot only.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

namespace commun {

struct TermeGlossaire {
  std::string ID{};
  std::string Terme{};  // trimmed, case kept
  std::string Danse{};  // lower case; empty for a general term
  bool Actif = true;
  std::chrono::system_clock::time_point CreeLe{};
};

struct VersionGlossaire {
  std::int64_t Numero = 0;
  std::chrono::system_clock::time_point PublieLe{};
  std::string PubliePar{};  // the publishing administrator's primary e-mail as stored
  std::int64_t NbTermes = 0;
};

struct TermePublie {
  std::string Terme{}, Danse{};
};

struct PublicationGlossaire {
  VersionGlossaire Version{};
  std::vector<TermePublie> Termes{};
};

// A term equal to the new one ignoring case exists, active or not.
inline constexpr ErreurNommee ErrTermeExiste{"terme déjà au glossaire"};

struct DepotGlossaire {
  virtual ~DepotGlossaire() = default;
  // Active or not, by recall key, then identifier.
  virtual std::expected<std::vector<TermeGlossaire>, Erreur> TermesGlossaire(const Contexte& ctx) = 0;
  // Stored active, with its identifier and creation time; ErrTermeExiste writes nothing.
  virtual std::expected<TermeGlossaire, Erreur> AjouterTermeGlossaire(const Contexte& ctx, const TermeGlossaire& t) = 0;
  // Whether a term with that identifier exists.
  virtual std::expected<bool, Erreur> ActiverTermeGlossaire(const Contexte& ctx, const std::string& id, bool actif) = 0;
  // The next number with the snapshot of the active terms, written together or not at all.
  virtual std::expected<VersionGlossaire, Erreur> PublierGlossaire(const Contexte& ctx, const std::string& auteur) = 0;
  // The latest publication and its snapshot; none before the first.
  virtual std::expected<std::optional<PublicationGlossaire>, Erreur> GlossairePublie(const Contexte& ctx) = 0;
  // Ascending by number.
  virtual std::expected<std::vector<VersionGlossaire>, Erreur> VersionsGlossaire(const Contexte& ctx) = 0;
};

struct HandlersGlossaire {
  DepotGlossaire& Depot;

  // glossaire_handlers_public.cpp
  void ServirGlossaire(Reponse& w, const Requete& r);
  void VersionDuGlossaire(Reponse& w, const Requete& r);
  // glossaire_handlers_admin.cpp
  void AdminListerGlossaire(Reponse& w, const Requete& r, const Compte& c);
  void AdminAjouterTerme(Reponse& w, const Requete& r, const Compte& c);
  // The handler of one switch route, for that flag.
  HandlerCompte AdminActiverTerme(bool actif);
  void AdminPublierGlossaire(Reponse& w, const Requete& r, const Compte& c);
};

// The two public routes need no sign-in; everything under /v0/admin/glossaire is behind Admin.
void EnregistrerRoutesGlossaire(Multiplexeur& mux, HandlersGlossaire& h, Gardes& g);

}  // namespace commun
