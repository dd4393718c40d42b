#pragma once
// Hands one message to an SMTP relay (submission with STARTTLS and AUTH PLAIN), over libcurl.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "internal/socle/erreur.hpp"

namespace plateforme {

struct ParametresSMTP {
  std::string Hote{};
  std::uint16_t Port = 587;
  std::string Utilisateur{};
  std::string MotDePasse{};  // never logged, never part of an error
  std::chrono::milliseconds DelaiConnexion{std::chrono::seconds(10)};
  std::chrono::milliseconds DelaiTotal{std::chrono::seconds(60)};
  // Certificate authorities to trust instead of the system's (tests); empty for the system's.
  std::string FichierAC{};
};

// One connection per call: EHLO "localhost", STARTTLS whenever offered (the certificate checked for
// Hote), AUTH PLAIN always, then one message to one recipient. Credentials go out only encrypted or
// to a relay on this host; a relay that does not authenticate us gets no message. Line ends of the
// text become CR LF; dot-stuffing is done on the wire. Envelope addresses with CR, LF or NUL are
// refused before connecting.
std::expected<void, Erreur> EnvoyerSMTP(const ParametresSMTP& p, std::string_view expediteurEnveloppe,
                                        std::string_view destinataire, std::string_view texte);

// "localhost", 127.0.0.0/8 or ::1, as written (no name is resolved).
bool RelaisLocal(std::string_view hote);

}  // namespace plateforme
