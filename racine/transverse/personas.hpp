#pragma once
// The acceptance mode's eight fictional dancers, their reserved domain and their spaces' codes: plain
// data, read by the guards (a persona is never an administrator; without the mode its sessions read
// as none) and the areas' wiring (sign-up refuses the domain; without the mode the codes open no
// space) as much as by the acceptance run itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/socle/compte.hpp"

// A reserved, non-routable domain: no mail ever reaches a persona.
inline constexpr std::string_view kDomaineRecette = "recette.velkor.invalid";

struct Rappel {
  std::string Titre{}, Qui{}, Teste{}, Contrainte{}, Fuite{};
};

struct Donnees {
  int VideosSynchronisees = 0;
  std::string Espace{};        // the space the persona runs; empty when none
  std::string Presentation{};  // the profile presentation; empty when none
};

struct Persona {
  std::string Cle{}, Prenom{}, Email{}, Regime{};
  std::optional<std::vector<std::string>> ModulesPayes{};  // null for the free personas
  ::Rappel Rappel{};
  ::Donnees Donnees{};
};

// In table order: the position numbers the external references.
const std::vector<Persona>& personasRecette();
const Persona* personaParCle(std::string_view cle);
// One of the personas' addresses, compared as e-mails are: those accounts are never administrators.
bool estEmailDePersona(std::string_view email);
// An address of the personas' reserved domain (or of one below it), compared as e-mails are. Sign-up
// refuses them in every mode, so only the acceptance run creates accounts there; without the mode
// such an account's sessions read as none.
bool estAdresseDeRecette(std::string_view email);
// A persona's account as the acceptance run created it: a persona's address and no password. An
// account a sign-up made at that address (before sign-up refused it) is never taken for a persona.
bool estCompteDePersona(const Compte& c);
// The entry code of the space a persona runs.
std::string codeEspaceDePersona(std::string_view cle);
// One of those codes (the fixed prefix): without the mode they match no space.
bool estCodeDePersona(std::string_view code);
