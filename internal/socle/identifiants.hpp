#pragma once
// Public identifiers: a random UUID behind a short prefix naming its domain ("vid_…" for a video).
// A handler refuses an identifier of another domain exactly as it refuses one that does not exist.
#include <boost/json/fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"
#include "internal/socle/http_fwd.hpp"

struct DomaineDeclare {
  std::string_view Nom{};
  std::string_view Prefixe{};
  // The plural names under which these identifiers appear in paths; documentation only.
  std::array<std::string_view, 2> Collections{};
};

// Each word of the name gives its first four letters; video, invitation_espace and liaison_helloasso
// keep the shorter prefixes they were published with. No prefix holds an underscore: identifiers
// are split at their first one.
inline constexpr std::array<DomaineDeclare, 26> RegistreDomaines{{
    {"marqueur", "marq", {}},
    {"carte", "cart", {}},
    {"compte", "comp", {"comptes", "profils"}},
    {"video", "vid", {"videos"}},
    {"contact", "cont", {"contacts"}},
    {"partage", "part", {"partages"}},
    {"espace", "espa", {"espaces"}},
    {"invitation_espace", "invit", {"invitations"}},
    {"liaison_helloasso", "liais", {"liaisons"}},
    {"lieu", "lieu", {"lieux"}},
    {"zone", "zone", {"zones"}},
    {"entrainement", "entr", {"entrainements"}},
    {"seance", "sean", {"seances"}},
    {"seance_composee", "seancomp", {"seances-composees"}},
    {"playlist", "play", {"playlists"}},
    {"terme", "term", {"termes"}},
    {"signalement", "sign", {"signalements"}},
    {"session_auth", "sessauth", {"sessions"}},
    {"prof", "prof", {"profs"}},
    {"lieu_perso", "lieupers", {"lieux-perso"}},
    {"evenement", "even", {"evenements"}},
    {"annonce", "anno", {"annonces"}},
    {"candidature", "cand", {"candidatures"}},
    {"session_entrainement", "sessentr", {"sessions-entrainement"}},
    {"acces_complet", "accecomp", {"acces-complet"}},
    {"presence", "pres", {"presences"}},
}};

// By value and without pointers, so that it also folds to a constant under the sanitizers.
constexpr std::optional<DomaineDeclare> EntreeDuRegistre(std::string_view nom) {
  for (const DomaineDeclare& d : RegistreDomaines) {
    if (d.Nom == nom) { return d; }
  }
  return std::nullopt;
}

// A domain name, written Domaine::Video or as a literal (IDDeLURL(r, "id", "video")); a literal is
// checked against the registry while compiling, so a misspelt domain does not build. A name only
// known at run time goes through Domaine::Libre and is checked where it is used.
class Domaine {
 public:
  consteval Domaine(const char* nom) : nom_(nom) {  // NOLINT: implicit on purpose
    if (!EntreeDuRegistre(nom_)) { throw "domaine absent du registre"; }
  }
  static constexpr Domaine Libre(std::string_view nom) { return Domaine(nom, 0); }
  constexpr std::string_view Nom() const { return nom_; }

  static const Domaine Marqueur;
  static const Domaine Carte;
  static const Domaine Compte;
  static const Domaine Video;
  static const Domaine Contact;
  static const Domaine Partage;
  static const Domaine Espace;
  static const Domaine InvitationEspace;
  static const Domaine LiaisonHelloasso;
  static const Domaine Lieu;
  static const Domaine Zone;
  static const Domaine Entrainement;
  static const Domaine Seance;
  static const Domaine SeanceComposee;
  static const Domaine Playlist;
  static const Domaine Terme;
  static const Domaine Signalement;
  static const Domaine SessionAuth;
  static const Domaine Prof;
  static const Domaine LieuPerso;
  static const Domaine Evenement;
  static const Domaine Annonce;
  static const Domaine Candidature;
  static const Domaine SessionEntrainement;
  static const Domaine AccesComplet;
  static const Domaine Presence;

 private:
  constexpr Domaine(std::string_view nom, int) : nom_(nom) {}
  std::string_view nom_{};
};

inline constexpr Domaine Domaine::Marqueur{"marqueur"};
inline constexpr Domaine Domaine::Carte{"carte"};
inline constexpr Domaine Domaine::Compte{"compte"};
inline constexpr Domaine Domaine::Video{"video"};
inline constexpr Domaine Domaine::Contact{"contact"};
inline constexpr Domaine Domaine::Partage{"partage"};
inline constexpr Domaine Domaine::Espace{"espace"};
inline constexpr Domaine Domaine::InvitationEspace{"invitation_espace"};
inline constexpr Domaine Domaine::LiaisonHelloasso{"liaison_helloasso"};
inline constexpr Domaine Domaine::Lieu{"lieu"};
inline constexpr Domaine Domaine::Zone{"zone"};
inline constexpr Domaine Domaine::Entrainement{"entrainement"};
inline constexpr Domaine Domaine::Seance{"seance"};
inline constexpr Domaine Domaine::SeanceComposee{"seance_composee"};
inline constexpr Domaine Domaine::Playlist{"playlist"};
inline constexpr Domaine Domaine::Terme{"terme"};
inline constexpr Domaine Domaine::Signalement{"signalement"};
inline constexpr Domaine Domaine::SessionAuth{"session_auth"};
inline constexpr Domaine Domaine::Prof{"prof"};
inline constexpr Domaine Domaine::LieuPerso{"lieu_perso"};
inline constexpr Domaine Domaine::Evenement{"evenement"};
inline constexpr Domaine Domaine::Annonce{"annonce"};
inline constexpr Domaine Domaine::Candidature{"candidature"};
inline constexpr Domaine Domaine::SessionEntrainement{"session_entrainement"};
inline constexpr Domaine Domaine::AccesComplet{"acces_complet"};
inline constexpr Domaine Domaine::Presence{"presence"};

inline constexpr ErreurNommee ErrIDInvalide{"identifiant invalide"};

// The prefix of a declared domain; nothing for an undeclared one.
std::optional<std::string_view> PrefixeDe(Domaine d);

// A random version-4 UUID, lower case with dashes. The random source failing stops the process.
std::string NouvelUUID();
// 36 characters, dashes at 8, 13, 18 and 23, hexadecimal digits elsewhere: the text in lower case.
// Version and variant nibbles are not tested.
std::optional<std::string> UUIDCanonique(std::string_view s);

// Empty for an empty uuid; prefix + "_" + uuid for a declared domain, the uuid alone otherwise.
// The uuid is written as given.
std::string EncoderID(Domaine d, std::string_view uuid);
// Null for an empty uuid: optional references in views.
boost::json::value EncoderIDOuNil(Domaine d, std::string_view uuid);
// The lower-case UUID behind a public identifier of domain d; every failure wraps ErrIDInvalide.
std::expected<std::string, Erreur> DecoderID(Domaine d, std::string_view s);

// The path value named param decoded in domain d; any failure is nothing (the caller answers 404).
std::optional<std::string> IDDeLURL(const Requete& r, std::string_view param, Domaine d);
std::optional<std::string> IDDuCorps(Domaine d, std::string_view brut);
// An identifier minted by an outside service ("job_…"): prefix, "_", then ASCII letters, digits,
// ".", "_" or "-", 128 bytes at most in all. Returned whole, prefix included.
std::optional<std::string> IDEtrangerDeLURL(const Requete& r, std::string_view param, std::string_view prefixe);
// The same rule over any text, such as an identifier an outside service answered with.
std::optional<std::string> IDEtranger(std::string_view valeur, std::string_view prefixe);
// The raw path value, for keys that are not identifiers.
std::string CleDeLURL(const Requete& r, std::string_view param);
