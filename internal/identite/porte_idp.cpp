/*
 * Decides which account an outside identity signs in, opening one when the identity is new and its
 * e-mail is free. A refusal is an ordinary result with Raison set and no account; an Erreur means
 * that a store failed. The account is created before the link, because the link carries the new
 * account's ID.
 */
#include "internal/identite/porte_idp.hpp"

#include "internal/socle/email.hpp"
#include "internal/socle/utf8.hpp"

namespace identite {

namespace {

// The first run of non-white-space characters of an already trimmed text.
std::string PremierMot(std::string_view s) {
  // Advances by whole code points, so the cut never falls inside a multi-byte character: "Ana
  // Maria" stops at i = 3 and gives "Ana".
  for (std::size_t i = 0; i < s.size();) {
    const PointDeCode p = LirePointDeCode(s, i);
    if (p.Valide && EspaceUnicode(p.Valeur)) { return std::string(s.substr(0, i)); }
    i += p.Octets;
  }
  return std::string(s);
}

}  // namespace

std::string PrenomDeSecours(const ClaimsIdP& c) {
  if (std::string_view donne = RognerEspaces(c.PrenomTransmis); !donne.empty()) { return std::string(donne); }
  if (std::string_view nom = RognerEspaces(c.Nom); !nom.empty()) { return PremierMot(nom); }
  return "Danseur";
}

std::expected<Reconciliation, Erreur> Reconcilier(const Contexte& ctx, DepotIdentitesIdP& identites,
                                                  ComptesPourIdP& comptes, std::string_view fournisseur,
                                                  const ClaimsIdP& claims) {
  // Checked before the link too: an identity the provider no longer vouches for signs nobody in.
  if (claims.Sub.empty() || !claims.EmailVerifie || claims.Email.empty()) {
    return Reconciliation{.Raison = std::string(RaisonEmailNonVerifie)};
  }
  const std::string nomFournisseur(fournisseur);
  // The link is looked up by subject before any e-mail lookup, so a user whose e-mail changed at
  // the provider still reaches the same account.
  auto lie = identites.CompteParIdentite(ctx, nomFournisseur, claims.Sub);
  if (!lie) { return std::unexpected(lie.error()); }
  if (*lie) { return Reconciliation{.CompteRetenu = std::move(**lie)}; }

  const std::string email = NormaliserEmail(claims.Email);
  auto existant = comptes.CompteParEmail(ctx, email);
  if (!existant) { return std::unexpected(existant.error()); }
  if (*existant) { return Reconciliation{.Raison = std::string(RaisonEmailDejaUtilise)}; }

  Compte neuf;
  neuf.Prenom = PrenomDeSecours(claims);
  neuf.InitialePublique = neuf.Prenom;
  neuf.EmailPrincipal = email;
  // True without a confirmation step here, because claims with an unverified e-mail were already
  // refused above.
  neuf.EmailVerifie = true;
  neuf.Statut = "cree";
  auto cree = comptes.CreerCompte(ctx, neuf);
  if (!cree) { return std::unexpected(cree.error()); }

  IdentiteIdP lien{.CompteID = cree->ID, .Fournisseur = nomFournisseur, .IdentifiantExterne = claims.Sub,
                   .EmailTransmis = email};
  if (auto ok = identites.LierIdentite(ctx, lien); !ok) { return std::unexpected(ok.error()); }
  return Reconciliation{.CompteRetenu = std::move(*cree)};
}

}  // namespace identite
