#include "internal/commun/depot_pg.hpp"

#include "plateforme/pg/lecture.hpp"
#include "plateforme/pg/pool.hpp"

namespace commun {

namespace {

// By recall key compared byte by byte, whatever the database's collation.
constexpr std::string_view kTermes =
    "SELECT id::text, terme, danse, actif, cree_le FROM terme_glossaire ORDER BY velkor_cle(terme) COLLATE \"C\", id";
// The unique index on lower(terme) is the duplicate test: a term it meets inserts nothing.
constexpr std::string_view kAjouter =
    "INSERT INTO terme_glossaire (terme, danse) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING id::text, cree_le";
constexpr std::string_view kActiver = "UPDATE terme_glossaire SET actif = $2 WHERE id = $1::uuid";
// One statement, so one snapshot: the count and the copied terms agree, and the version row and
// its terms are written together or not at all. Two publications at once compute the same number;
// the primary key lets the first commit and fails the second whole.
constexpr std::string_view kPublier =
    "WITH actifs AS (SELECT terme, danse FROM terme_glossaire WHERE actif), "
    "v AS (INSERT INTO glossaire_version (numero, publie_par, nb_termes) "
    "SELECT COALESCE((SELECT max(numero) FROM glossaire_version), 0) + 1, $1, (SELECT count(*) FROM actifs) "
    "RETURNING numero, publie_le, publie_par, nb_termes), "
    "photo AS (INSERT INTO glossaire_version_terme (version_numero, terme, danse) "
    "SELECT v.numero, a.terme, a.danse FROM v, actifs a) "
    "SELECT numero, publie_le, publie_par, nb_termes FROM v";
constexpr std::string_view kDerniere =
    "SELECT numero, publie_le, publie_par, nb_termes FROM glossaire_version ORDER BY numero DESC LIMIT 1";
constexpr std::string_view kPhoto =
    "SELECT terme, danse FROM glossaire_version_terme WHERE version_numero = $1 "
    "ORDER BY velkor_cle(terme) COLLATE \"C\", terme";
constexpr std::string_view kVersions =
    "SELECT numero, publie_le, publie_par, nb_termes FROM glossaire_version ORDER BY numero";

VersionGlossaire versionDepuisLigne(const pg::Ligne& l) {
  return {.Numero = l.Entier(0), .PublieLe = l.Instant(1), .PubliePar = l.Texte(2), .NbTermes = l.Entier(3)};
}

}  // namespace

std::expected<std::vector<TermeGlossaire>, Erreur> VocabulairePg::TermesGlossaire(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kTermes), [](const pg::Ligne& l) {
    return TermeGlossaire{.ID = l.Texte(0), .Terme = l.Texte(1), .Danse = l.Texte(2), .Actif = l.Booleen(3),
                          .CreeLe = l.Instant(4)};
  });
}

std::expected<TermeGlossaire, Erreur> VocabulairePg::AjouterTermeGlossaire(const Contexte& ctx,
                                                                           const TermeGlossaire& t) {
  auto l = pool_.UneLigne(ctx, kAjouter, t.Terme, t.Danse);
  if (!l) { return std::unexpected(l.error()); }
  if (!*l) { return std::unexpected(Erreur(ErrTermeExiste)); }
  return TermeGlossaire{.ID = (*l)->Texte(0), .Terme = t.Terme, .Danse = t.Danse, .Actif = true,
                        .CreeLe = (*l)->Instant(1)};
}

std::expected<bool, Erreur> VocabulairePg::ActiverTermeGlossaire(const Contexte& ctx, const std::string& id,
                                                                 bool actif) {
  auto n = pool_.Executer(ctx, kActiver, id, actif);
  if (!n) { return std::unexpected(n.error()); }
  return *n > 0;
}

std::expected<VersionGlossaire, Erreur> VocabulairePg::PublierGlossaire(const Contexte& ctx,
                                                                        const std::string& auteur) {
  return pg::Une(pool_.UneLigne(ctx, kPublier, auteur), versionDepuisLigne, "publication du glossaire");
}

std::expected<std::optional<PublicationGlossaire>, Erreur> VocabulairePg::GlossairePublie(const Contexte& ctx) {
  auto c = pool_.Emprunter(ctx);
  if (!c) { return std::unexpected(c.error()); }
  auto derniere = pg::AuPlusUne((*c)->UneLigne(kDerniere), versionDepuisLigne);
  if (!derniere) { return std::unexpected(derniere.error()); }
  if (!*derniere) { return std::nullopt; }
  // A snapshot is written with its version row, so the number read above already has all of it.
  auto photo = pg::Toutes((*c)->Requete(kPhoto, (*derniere)->Numero),
                          [](const pg::Ligne& l) { return TermePublie{l.Texte(0), l.Texte(1)}; });
  if (!photo) { return std::unexpected(photo.error()); }
  return PublicationGlossaire{.Version = std::move(**derniere), .Termes = std::move(*photo)};
}

std::expected<std::vector<VersionGlossaire>, Erreur> VocabulairePg::VersionsGlossaire(const Contexte& ctx) {
  return pg::Toutes(pool_.Requete(ctx, kVersions), versionDepuisLigne);
}

}  // namespace commun
