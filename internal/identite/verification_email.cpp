/*
 * Builds the plain-text verification mail by inserting the first name and the link, unchanged,
 * into fixed French text.
 */
#include "internal/identite/verification_email.hpp"

namespace identite {

std::string TexteVerification(std::string_view prenom, std::string_view lien) {
  std::string t = "Bonjour ";
  t += prenom;
  t += ",\n\n";
  t += "Pour confirmer que cette adresse est bien la tienne, ouvre ce lien :\n\n";
  t += lien;
  t += "\n\n";
  // The 24 hours repeat DureeVieVerificationEmail by hand, so change both together.
  t += "Il ne sert qu'une fois, et il expire dans 24 heures.\n\n";
  t += "Si tu n'as rien demandé, ignore ce message : rien ne changera sur ton compte.\n\n";
  t += "— Velkor";
  return t;
}

}  // namespace identite
