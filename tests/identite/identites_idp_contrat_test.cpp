// Links to outside identities and the reconciliation of a provider's identity with the accounts,
// the same tests against the memory store and PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/identite/comptes.hpp"
#include "internal/identite/porte_idp.hpp"
#include "racine/depot/composite.hpp"
#include "racine/depot/composite_memoire.hpp"
#include "racine/depot/composite_pg.hpp"
#include "racine/transverse/google.hpp"
#include "tests/support/racine.hpp"

namespace {

using identite::ClaimsIdP;
using identite::IdentiteIdP;
using ContratIdentites = ContratRacine<Depot>;

// An account with a local secret whose e-mail is left unverified. The refusal test relies on both:
// it later checks that neither has changed.
Compte local(std::string email) {
  Compte c;
  c.Prenom = c.InitialePublique = "Ana";
  c.EmailPrincipal = std::move(email);
  c.Statut = "cree";
  c.SecretLocal = "argon2id$v=19$m=65536,t=1,p=4$sel$cle";
  return c;
}

// Claims that pass the verification check by default. Tests that need a refusal blank the subject
// or e-mail, or clear the flag afterwards. The first name differs from the first word of the full
// name, so a test can tell which of the two was used.
ClaimsIdP google(std::string sub, std::string email) {
  return {.Sub = std::move(sub), .Email = std::move(email), .EmailVerifie = true, .Nom = "Ana María López",
          .PrenomTransmis = "Ana María"};
}

// Sorted so that comparisons do not depend on the order in which a store lists the links.
std::vector<std::string> Sujets(const std::vector<IdentiteIdP>& liens) {
  std::vector<std::string> s;
  for (const IdentiteIdP& l : liens) { s.push_back(l.IdentifiantExterne); }
  std::sort(s.begin(), s.end());
  return s;
}

TEST_P(ContratIdentites, UnLienDonneSonCompteEtLaListeDuCompte) {
  auto a = depot->CreerCompte(ctx, local("a@exemple.fr")).value();
  auto b = depot->CreerCompte(ctx, local("b@exemple.fr")).value();
  ASSERT_TRUE(depot->LierIdentite(ctx, {a.ID, "google", "sub-1", "a@exemple.fr"}));
  // The same account takes a second link from the same provider, this one without an e-mail, so
  // links are unique per outside identity and not per account.
  ASSERT_TRUE(depot->LierIdentite(ctx, {a.ID, "google", "sub-2", ""}));

  // Two layers to unwrap: the outer result says whether the store answered, the inner optional
  // whether a linked account was found. An unknown pair is therefore an empty optional, not an
  // error.
  auto lu = depot->CompteParIdentite(ctx, "google", "sub-1");
  ASSERT_TRUE(lu) << lu.error().Message();
  ASSERT_TRUE(*lu);
  EXPECT_EQ((*lu)->ID, a.ID);
  EXPECT_EQ((*lu)->EmailPrincipal, "a@exemple.fr");
  EXPECT_FALSE(depot->CompteParIdentite(ctx, "google", "sub-3").value());
  // The provider is part of the key: a subject known under one provider finds nothing under
  // another.
  EXPECT_FALSE(depot->CompteParIdentite(ctx, "microsoft", "sub-1").value());

  auto liens = depot->IdentitesDuCompte(ctx, a.ID);
  ASSERT_TRUE(liens) << liens.error().Message();
  ASSERT_EQ(Sujets(*liens), (std::vector<std::string>{"sub-1", "sub-2"}));
  for (const IdentiteIdP& l : *liens) {
    EXPECT_EQ(l.CompteID, a.ID);
    EXPECT_EQ(l.Fournisseur, "google");
    // Stored NULL on PostgreSQL when empty, read back as empty text.
    EXPECT_EQ(l.EmailTransmis, l.IdentifiantExterne == "sub-1" ? "a@exemple.fr" : "");
  }
  // An account without links gives an empty list, not an error.
  EXPECT_TRUE(depot->IdentitesDuCompte(ctx, b.ID).value().empty());
}

// The link is what signs a person in, so moving it to another account would hand that identity
// someone else's access. The first link wins and later ones are silently ignored.
TEST_P(ContratIdentites, UneIdentiteDejaLieeNeChangeJamaisDeCompte) {
  auto a = depot->CreerCompte(ctx, local("a@exemple.fr")).value();
  auto b = depot->CreerCompte(ctx, local("b@exemple.fr")).value();
  ASSERT_TRUE(depot->LierIdentite(ctx, {a.ID, "google", "sub-1", "a@exemple.fr"}));
  // A second link of the same pair is no error and changes nothing.
  ASSERT_TRUE(depot->LierIdentite(ctx, {b.ID, "google", "sub-1", "b@exemple.fr"}));
  EXPECT_EQ(depot->CompteParIdentite(ctx, "google", "sub-1").value()->ID, a.ID);
  EXPECT_TRUE(depot->IdentitesDuCompte(ctx, b.ID).value().empty());
  // The e-mail recorded with the link is kept as well, so the second call is ignored as a whole
  // and not merged into the first.
  EXPECT_EQ(depot->IdentitesDuCompte(ctx, a.ID).value().at(0).EmailTransmis, "a@exemple.fr");
}

TEST_P(ContratIdentites, UneNouvelleIdentiteOuvreUnCompteVerifieEtLie) {
  auto r = reconcilierGoogle(ctx, *depot, google("g-1", "  Ana.Lopez@Exemple.FR "));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->CompteRetenu) << r->Raison;
  const Compte& c = *r->CompteRetenu;
  EXPECT_EQ(c.Prenom, "Ana María");
  EXPECT_EQ(c.InitialePublique, "Ana María");
  EXPECT_EQ(c.EmailPrincipal, "ana.lopez@exemple.fr");
  EXPECT_TRUE(c.EmailVerifie);
  EXPECT_EQ(c.Statut, "cree");
  // The new account has no local secret and has attested nothing, so it does not count as up to
  // date: signing in through a provider does not stand for accepting the terms.
  EXPECT_EQ(c.SecretLocal, "");
  EXPECT_FALSE(c.Attestation18);
  EXPECT_FALSE(identite::AJour(c));

  auto liens = depot->IdentitesDuCompte(ctx, c.ID).value();
  ASSERT_EQ(liens.size(), 1u);
  EXPECT_EQ(liens[0].Fournisseur, "google");
  EXPECT_EQ(liens[0].IdentifiantExterne, "g-1");
  EXPECT_EQ(liens[0].EmailTransmis, "ana.lopez@exemple.fr");
}

TEST_P(ContratIdentites, UneIdentiteQuiRevientRetrouveSonCompteQuelQueSoitSonEmail) {
  auto premier = reconcilierGoogle(ctx, *depot, google("g-1", "ana@exemple.fr")).value();
  ASSERT_TRUE(premier.CompteRetenu);
  ASSERT_TRUE(depot->SuspendreCompte(ctx, premier.CompteRetenu->ID));

  // Same subject, different e-mail: the link is followed before the address is considered, so no
  // second account appears for the new address.
  auto retour = reconcilierGoogle(ctx, *depot, google("g-1", "nouvelle@exemple.fr"));
  ASSERT_TRUE(retour) << retour.error().Message();
  ASSERT_TRUE(retour->CompteRetenu) << retour->Raison;
  EXPECT_EQ(retour->CompteRetenu->ID, premier.CompteRetenu->ID);
  // Suspended or not, the link signs in; the guards refuse it afterwards.
  EXPECT_EQ(retour->CompteRetenu->Statut, "suspendu");
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 1u);
}

// A matching e-mail alone must not join an outside identity to an account that was opened with a
// local secret. The reconciliation succeeds as a call but retains no account and gives a reason,
// and the existing account keeps its secret and its unverified e-mail.
TEST_P(ContratIdentites, UnEmailDUnCompteExistantEstRefuseSansLien) {
  auto existant = depot->CreerCompte(ctx, local("ana@exemple.fr")).value();
  // The capitals check that the address is normalised before the lookup; compared as sent, it
  // would miss the existing account and open a duplicate.
  auto r = reconcilierGoogle(ctx, *depot, google("g-1", "ANA@exemple.fr"));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(r->CompteRetenu);
  EXPECT_EQ(r->Raison, "email_deja_utilise");
  EXPECT_FALSE(depot->CompteParIdentite(ctx, "google", "g-1").value());
  EXPECT_TRUE(depot->IdentitesDuCompte(ctx, existant.ID).value().empty());
  auto intact = depot->CompteParID(ctx, existant.ID).value().value();
  EXPECT_EQ(intact.SecretLocal, existant.SecretLocal);
  EXPECT_FALSE(intact.EmailVerifie);
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 1u);
}

TEST_P(ContratIdentites, SansEmailVerifieRienNEstLuNiCree) {
  // This first pass creates the link for g-1, so the unverified case below would find an account
  // if the link were consulted before the verification flag.
  auto premier = reconcilierGoogle(ctx, *depot, google("g-1", "ana@exemple.fr")).value();
  ASSERT_TRUE(premier.CompteRetenu);

  ClaimsIdP nonVerifie = google("g-1", "ana@exemple.fr");
  nonVerifie.EmailVerifie = false;  // even for the identity already linked
  ClaimsIdP sansSujet = google("", "autre@exemple.fr");
  ClaimsIdP sansEmail = google("g-2", "");
  // Three different gaps, one answer: an unverified e-mail, an empty subject and an empty e-mail
  // all give the same reason, and the account count stays at one.
  for (const ClaimsIdP& c : {nonVerifie, sansSujet, sansEmail}) {
    auto r = reconcilierGoogle(ctx, *depot, c);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_FALSE(r->CompteRetenu);
    EXPECT_EQ(r->Raison, "email_non_verifie") << c.Sub << " " << c.Email;
  }
  EXPECT_EQ(depot->TousLesComptes(ctx).value().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Racines, ContratIdentites,
                         ::testing::Values(RacineMemoire<Depot>([] { return NewDepotMemoire(); }),
                                           RacinePg<Depot>(NewDepotPg)),
                         [](const auto& i) { return i.param.nom; });

// The given name is trimmed and kept whole, inner spaces included. When nothing is left of it, the
// first word of the full name serves, and when that is blank too, the fixed word. For example, a
// given name of space, tab, space with "Jean\tPaul" gives "Jean".
TEST(PrenomDeSecours, DuPrenomDonneAuPremierMotDuNomPuisDanseur) {
  struct Cas {
    std::string donne{}, nom{}, attendu{};
  };
  for (const Cas& c : std::vector<Cas>{{"  Ana María ", "Ana López", "Ana María"},
                                       {"", "  Marie-Claire Dupont ", "Marie-Claire"},
                                       {" \t ", "Jean\tPaul", "Jean"},
                                       {"", "Zoë\u00a0Martin", "Zoë"},  // a no-break space separates words too
                                       {"", "   ", "Danseur"},
                                       {"", "", "Danseur"}}) {
    EXPECT_EQ(identite::PrenomDeSecours({.Nom = c.nom, .PrenomTransmis = c.donne}), c.attendu) << c.nom;
  }
}

// Ports that fail on demand, to follow each error out of the reconciliation.
struct PortsEnPanne : identite::DepotIdentitesIdP, identite::ComptesPourIdP {
  // Each flag breaks one step. With all of them off, the ports behave like an empty store, and the
  // reconciliation runs through to the link.
  bool panneIdentite = false, panneEmail = false, panneLien = false;
  // The error that CreerCompte returns, used when creationEchoue is set. It is a field because one
  // test needs a precise error to come back unchanged, where the other failures need just some
  // error.
  Erreur creation{};
  bool creationEchoue = false;
  // What was created, in order. The tests read its size to learn whether the failure came before
  // or after the creation.
  std::vector<Compte> crees{};

  std::expected<void, Erreur> LierIdentite(const Contexte&, const IdentiteIdP&) override {
    if (panneLien) { return std::unexpected(Erreur("lien en panne")); }
    return {};
  }
  std::expected<std::optional<Compte>, Erreur> CompteParIdentite(const Contexte&, const std::string&,
                                                                 const std::string&) override {
    if (panneIdentite) { return std::unexpected(Erreur("identités en panne")); }
    // No link is known, which sends the reconciliation on to the e-mail lookup.
    return std::nullopt;
  }
  std::expected<std::vector<IdentiteIdP>, Erreur> IdentitesDuCompte(const Contexte&, const std::string&) override {
    return std::vector<IdentiteIdP>{};
  }
  std::expected<std::optional<Compte>, Erreur> CompteParEmail(const Contexte&, const std::string&) override {
    if (panneEmail) { return std::unexpected(Erreur("comptes en panne")); }
    // No account holds the e-mail, so the reconciliation goes on to create one.
    return std::nullopt;
  }
  std::expected<Compte, Erreur> CreerCompte(const Contexte&, const Compte& c) override {
    if (creationEchoue) { return std::unexpected(creation); }
    Compte cree = c;
    // The size is read before the push, so the first account is "id-0", the next "id-1".
    cree.ID = "id-" + std::to_string(crees.size());
    crees.push_back(cree);
    return cree;
  }
};

TEST(Reconcilier, ChaqueErreurDuMagasinEstRendueEtLeCompteCreeResteSansLien) {
  const Contexte ctx;
  const ClaimsIdP claims = google("g-1", "ana@exemple.fr");
  {
    PortsEnPanne p;
    p.panneIdentite = true;
    // One object plays both ports, so a single set of flags drives the whole path.
    EXPECT_FALSE(identite::Reconcilier(ctx, p, p, "google", claims));
  }
  {
    PortsEnPanne p;
    p.panneEmail = true;
    EXPECT_FALSE(identite::Reconcilier(ctx, p, p, "google", claims));
    // The e-mail lookup failed, so nothing may be created: carrying on without its answer could
    // duplicate an existing account.
    EXPECT_TRUE(p.crees.empty());
  }
  {
    // Another request created the same e-mail meanwhile: an error, not a reason.
    PortsEnPanne p;
    p.creationEchoue = true;
    p.creation = Erreur(identite::ErrEmailPris);
    auto r = identite::Reconcilier(ctx, p, p, "google", claims);
    ASSERT_FALSE(r);
    // The store's own error must come through with its identity intact, so that a caller can still
    // recognise a taken e-mail.
    EXPECT_TRUE(r.error().est(identite::ErrEmailPris));
  }
  {
    PortsEnPanne p;
    p.panneLien = true;
    EXPECT_FALSE(identite::Reconcilier(ctx, p, p, "google", claims));
    // The account is created before the link is written and is not taken back when the link fails,
    // hence one account although the call returned an error.
    EXPECT_EQ(p.crees.size(), 1u);
  }
}

}  // namespace
