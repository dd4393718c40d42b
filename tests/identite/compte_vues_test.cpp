// The account view and the shooting-zone regime rules behind its fragment.
#include "internal/identite/compte_vues.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/identite/lieu_de_prise.hpp"
#include "internal/identite/lieu_de_prise_vues.hpp"
#include "internal/socle/json.hpp"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The base account: e-mail verified, phone not, no terms accepted, zone question still open. Each
// test changes only the fields it is about. SecretLocal and ZoneID are filled in so that a view
// letting them through would show up in the exact JSON comparison.
Compte compteNeuf() {
  Compte c;
  c.ID = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  c.Prenom = "Ana";
  c.InitialePublique = "Ana";
  c.EmailPrincipal = "ana@exemple.fr";
  c.EmailVerifie = true;
  c.Statut = "cree";
  // The 250 ms show how fractions are written: "05.25Z", without the trailing zero. A whole second
  // has no fraction at all, as in "10:00:00Z" further down.
  c.CreeLe = sys_days{2026y / 12 / 15} + 8h + 4min + 5s + 250ms;
  c.SecretLocal = "argon2id$v=19$m=65536,t=1,p=4$sel$cle";
  c.ZoneID = "11111111-2222-4333-8444-555555555555";
  c.LieuPriseChoix = "demander";
  return c;
}

// The account gives 14 keys and the zone fragment 4, hence 18. The encoded text is compared, so
// key order counts: "zone_prise_a_demander" comes last in the fragment alone but first among the
// zone keys once merged. The id also gains its "comp_" prefix in the view.
TEST(VueDuCompte, LesDixHuitClesEnOrdreDOctetsSansSecretNiZone) {
  const Compte c = compteNeuf();
  EXPECT_EQ(EncoderJSON(identite::VueDuCompte(c, {identite::VueDuChoixDeZone(c)})),
            R"({"attestation_18":false,"conditions_a_jour":false,"conditions_acceptees_le":null,)"
            R"("conditions_version":"","conditions_version_courante":"2026-12",)"
            R"("cree_le":"2026-12-15T08:04:05.25Z","email":"ana@exemple.fr","email_verifie":true,)"
            R"("id":"comp_0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","initiale_publique":"Ana",)"
            R"("membre_verifie":false,"prenom":"Ana","statut":"cree","telephone_verifie":false,)"
            R"("zone_prise_a_demander":true,"zone_prise_choix":"demander","zone_prise_choix_le":null,)"
            R"("zone_prise_choix_version":null})");
}

// membre_verifie turns true because the base account already has its e-mail verified and the phone
// is now verified as well.
TEST(VueDuCompte, ConditionsAcceptees) {
  Compte c = compteNeuf();
  c.TelephoneVerifie = true;
  c.ConditionsVersion = "2026-12";
  c.ConditionsAccepteesLe = sys_days{2026y / 12 / 1} + 10h;
  boost::json::object v = identite::VueDuCompte(c);
  EXPECT_EQ(v.at("conditions_a_jour"), true);
  EXPECT_EQ(v.at("membre_verifie"), true);
  EXPECT_EQ(v.at("conditions_acceptees_le"), "2026-12-01T10:00:00Z");
  EXPECT_EQ(v.size(), 14u);

  // The acceptance date stays set, so this shows that the date alone does not make the terms
  // current; the version must match too.
  c.ConditionsVersion = "2026-06";  // an older version is not the current one
  EXPECT_EQ(identite::VueDuCompte(c).at("conditions_a_jour"), false);
}

// Of the two fragment keys, "statut" overwrites an existing one and "zzz" is new, so 14 keys
// become 15, not 16. The fragment wins over the account's own value, and the result stays sorted
// from first key to last.
TEST(VueDuCompte, UnFragmentRemplaceUneCleDeMemeNom) {
  boost::json::object fragment;
  fragment["statut"] = "remplace";
  fragment["zzz"] = 1;
  boost::json::object v = identite::VueDuCompte(compteNeuf(), {fragment});
  EXPECT_EQ(v.at("statut"), "remplace");
  EXPECT_EQ(v.size(), 15u);
  EXPECT_EQ(v.begin()->key(), "attestation_18");
  EXPECT_EQ((v.end() - 1)->key(), "zzz");
}

TEST(VueDuChoixDeZone, ChoixRetenuAvecSaDateEtSaVersion) {
  Compte c = compteNeuf();
  c.LieuPriseChoix = "jamais";
  c.LieuPriseChoixLe = sys_days{2026y / 12 / 2} + 9h;
  c.LieuPriseChoixVersion = "2026-12";
  EXPECT_EQ(EncoderJSON(identite::VueDuChoixDeZone(c)),
            R"({"zone_prise_choix":"jamais","zone_prise_choix_le":"2026-12-02T09:00:00Z",)"
            R"("zone_prise_choix_version":"2026-12","zone_prise_a_demander":false})");
}

// "jamais" refuses even a one-time yes and asks nothing. "toujours" allows without asking, but
// only under the current version; under "2026-06" it behaves like "demander", where only the
// one-time yes allows. An unknown choice also leads to the question. pourCetteFois affects the
// permission alone: ZoneDePriseADemander never receives it.
TEST(RegimeDeZone, AutorisationEtQuestionSelonLeRegime) {
  struct Cas {
    const char* choix;
    const char* version;
    bool pourCetteFois;
    bool autorisee;
    bool aDemander;
  };
  for (const Cas& cas : {
           Cas{"jamais", "2026-12", true, false, false},
           Cas{"toujours", "2026-12", false, true, false},
           Cas{"toujours", "2026-06", false, false, true},  // new terms never re-arm an old yes
           Cas{"toujours", "2026-06", true, true, true},
           Cas{"demander", "", false, false, true},
           Cas{"demander", "", true, true, true},
           Cas{"inconnu", "2026-12", true, true, true},
       }) {
    Compte c = compteNeuf();
    c.LieuPriseChoix = cas.choix;
    c.LieuPriseChoixVersion = cas.version;
    EXPECT_EQ(identite::ZonePriseAutorisee(&c, cas.pourCetteFois), cas.autorisee) << cas.choix << " " << cas.version;
    EXPECT_EQ(identite::ZoneDePriseADemander(c), cas.aDemander) << cas.choix << " " << cas.version;
  }
  // With no account there is no permission, even with a one-time yes.
  EXPECT_FALSE(identite::ZonePriseAutorisee(nullptr, true));
}

}  // namespace
