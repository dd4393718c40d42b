/*
 * Holds a fixed table of personas, built on first use, and the tests that recognise what belongs
 * to them. Lookups by key and by address walk that table, while the tests on the reserved domain
 * and on the space codes look only at the text they are given, so they also match addresses and
 * codes that no persona has. Persona addresses and space codes are both derived from the persona's
 * key, which makes the key the one value to keep stable.
 */
#include "racine/transverse/personas.hpp"

#include "internal/socle/email.hpp"
#include "internal/socle/utf8.hpp"

namespace {

// Seven upper-case letters and a hyphen, then the persona key: the same code on every start.
constexpr std::string_view kPrefixeCodeEspace = "RECETTE-";

Persona persona(std::string cle, std::string prenom, std::string regime,
                std::optional<std::vector<std::string>> modules, Rappel rappel, Donnees donnees) {
  std::string email = cle + "@" + std::string(kDomaineRecette);
  return {std::move(cle), std::move(prenom), std::move(email), std::move(regime), std::move(modules),
          std::move(rappel), std::move(donnees)};
}

// Add a persona at the end: inserting or reordering would shift the positions of those that
// follow. The braces are positional, in the field order of Rappel (Titre, Qui, Teste, Contrainte,
// Fuite) then of Donnees (videos, space, presentation), so an empty string has to stay in place to
// keep the next texts in their own fields.
std::vector<Persona> construireTable() {
  using Modules = std::vector<std::string>;
  std::vector<Persona> t;
  t.push_back(persona("lea", "Léa", "gratuit", std::nullopt,
                      {"27 ans — organisatrice de practices — PERSONA DE CONCEPTION",
                       "Danse la bachata depuis trois ans et anime une practice le dimanche.",
                       "Le passage de la pratique seule au côté communauté : de ses vidéos à une annonce.", "",
                       "Devoir ressaisir ce que son carnet sait déjà."},
                      {3, "", "Bachata depuis 3 ans, j'organise des practices le dimanche."}));
  t.push_back(persona(
      "karim", "Karim", "gratuit", std::nullopt,
      {"34 ans — participant sélectif", "Danse la salsa cubaine depuis huit ans, choisit ses sessions au niveau.",
       "Les propositions d'entraînement, et le quota d'analyses qui doit dire quand il est atteint.", "",
       "Une limite qui tombe sans avoir été annoncée."},
      {2, "", "Salsa cubaine, 8 ans. Je cherche des sessions au niveau."}));
  t.push_back(persona("elodie", "Élodie", "gratuit", std::nullopt,
                      {"31 ans — débutante prudente", "Commence la kizomba et préfère les petits groupes.",
                       "Le parcours d'entrée et la limite de trois vidéos du palier gratuit atteinte pour de vrai : "
                       "deux vidéos, la troisième franchit la limite.",
                       "", "Se sentir exposée ou jugée dès le premier pas."},
                      {2, "", "Kizomba débutante, je préfère les petits groupes."}));
  // The one entry that fills Contrainte, the fourth text; the others leave it empty.
  t.push_back(persona("jean-marc", "Jean-Marc", "gratuit", std::nullopt,
                      {"58 ans — PERSONA DE CONTRAINTE UX", "Danse le rock et le West Coast Swing avec sa partenaire.",
                       "La porte d'accessibilité : cibles d'au moins 48 px, texte d'au moins 16 px, contrastes, mode "
                       "confort.",
                       "Veto : un écran qu'il ne peut pas lire ou toucher sans effort ne part pas en production.",
                       "Des boutons trop petits et un texte trop pâle."},
                      {1, "", "Rock et West Coast Swing, toujours avec ma partenaire de danse."}));
  t.push_back(persona("marco", "Marco", "payant", Modules{"espaces-cours", "stockage-saison"},
                      {"45 ans — prof multi-cours", "Enseigne la bachata, trois cours par semaine.",
                       "L'espace payant et le premier cercle : le fil avec Léa et Karim comme membres, une annonce de "
                       "cercle en attente, deux invitations personnelles à copier, le QR code.",
                       "", "Payer sans voir ses élèves le rejoindre."},
                      {3, "Bachata intermédiaire — mardi", "Prof de bachata, 3 cours par semaine."}));
  t.push_back(persona("ines", "Inès", "payant", Modules{"espaces-cours"},
                      {"29 ans — prof itinérante — TÊTE DE PONT PLG", "Enseigne dans trois lieux différents.",
                       "La vitrine d'une prof itinérante et ses élèves qui la suivent d'un lieu à l'autre.", "",
                       "Perdre ses élèves à chaque changement de salle."},
                      {2, "Cours d'Inès — itinérant", "J'enseigne dans trois lieux. Mes élèves me suivent."}));
  t.push_back(persona("claire", "Claire", "payant", Modules{"forfait-ecole", "espaces-cours", "stockage-saison"},
                      {"52 ans — gérante de studio", "Gère un studio et programme ses propres cours.",
                       "Le forfait école : plusieurs espaces dont l'avantage payant s'étend à leurs membres.", "",
                       "Payer une fois par espace ce qu'elle a déjà payé pour l'école."},
                      {3, "Studio Claire — saison 2026-2027", "Je gère un studio et je programme mes propres cours."}));
  t.push_back(persona("nadia", "Nadia", "gratuit", std::nullopt,
                      {"38 ans — organisatrice d'événements", "Organise des socials et des stages.",
                       "Les annonces de socials et de festivals lues par un compte gratuit.", "",
                       "Des annonces noyées ou invisibles pour les comptes gratuits."},
                      {1, "", "J'organise des socials et des stages."}));
  return t;
}

}  // namespace

const std::vector<Persona>& personasRecette() {
  // Initialised once, even when several threads make the first call, and constant afterwards, so
  // references and pointers into the table stay valid until static objects are destroyed at exit.
  static const std::vector<Persona> table = construireTable();
  return table;
}

// The key is compared exactly, case and accents included: "lea" is found, "Lea" gives null. The
// pointer belongs to the table and must not be freed.
const Persona* personaParCle(std::string_view cle) {
  for (const Persona& p : personasRecette()) {
    if (p.Cle == cle) { return &p; }
  }
  return nullptr;
}

bool estEmailDePersona(std::string_view email) {
  // Only the argument is normalised. The table's addresses are compared as they stand, so a new
  // persona's key must already be in the form NormaliserEmail produces.
  const std::string normalise = NormaliserEmail(email);
  for (const Persona& p : personasRecette()) {
    if (p.Email == normalise) { return true; }
  }
  return false;
}

bool estAdresseDeRecette(std::string_view email) {
  std::string_view adresse = RognerEspaces(email);
  // The last "@" starts the domain, since a quoted local part may itself contain one; text without
  // any "@" is not an address of the domain.
  const std::size_t arobase = adresse.rfind('@');
  if (arobase == std::string_view::npos) { return false; }
  std::string domaine = NormaliserEmail(adresse.substr(arobase + 1));
  // "x.invalid." names the same domain as "x.invalid" for a resolver.
  if (domaine.ends_with('.')) { domaine.pop_back(); }
  // The dot put before the domain keeps the match on whole labels: "x.recette.velkor.invalid" is
  // accepted, "xrecette.velkor.invalid" is not.
  return domaine == kDomaineRecette || domaine.ends_with("." + std::string(kDomaineRecette));
}

bool estCompteDePersona(const Compte& c) { return estEmailDePersona(c.EmailPrincipal) && c.SecretLocal.empty(); }

// "marco" gives "RECETTE-marco". The key is neither checked against the table nor changed in case.
std::string codeEspaceDePersona(std::string_view cle) { return std::string(kPrefixeCodeEspace) + std::string(cle); }

// Looks at the prefix alone, byte for byte: "RECETTE-" followed by an unknown key matches too,
// "recette-marco" does not.
bool estCodeDePersona(std::string_view code) { return code.starts_with(kPrefixeCodeEspace); }
