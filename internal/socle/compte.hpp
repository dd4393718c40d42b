#pragma once
// The account record shared by every guard and handler.
#include <chrono>
#include <optional>
#include <string>

struct Compte {
  using Instant = std::chrono::system_clock::time_point;

  std::string ID{};
  std::string Prenom{};
  std::string InitialePublique{};
  std::string EmailPrincipal{};
  bool EmailVerifie = false;
  bool TelephoneVerifie = false;
  bool Attestation18 = false;
  std::string SecretLocal{};
  std::string Statut{};
  Instant CreeLe{};
  std::string ConditionsVersion{};
  std::optional<Instant> ConditionsAccepteesLe{};
  std::string LieuPriseChoix{};
  std::optional<Instant> LieuPriseChoixLe{};
  std::string LieuPriseChoixVersion{};
  std::string ZoneID{};
};

// Both the e-mail and the phone are verified; false for no account.
bool MembreVerifie(const Compte* c);
inline bool MembreVerifie(const Compte& c) { return MembreVerifie(&c); }

// A point on the globe, in degrees.
struct Coordonnee {
  double Latitude = 0;
  double Longitude = 0;
};
