// Public identifiers and their domain registry.
#include "internal/socle/identifiants.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "internal/socle/http.hpp"
#include "internal/socle/json.hpp"

namespace {

constexpr std::string_view kUUID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Rebuilds each prefix from the domain's name and compares it with the registry. The rule joins
// the first four characters of each word between underscores: "seance_composee" gives "sean" +
// "comp". A new domain must follow it, or the test fails.
TEST(Registre, PrefixesSelonLaRegleSaufLesTroisPubliesAvantElle) {
  std::set<std::string_view> prefixes;
  for (const DomaineDeclare& d : RegistreDomaines) {
    // An underscore inside a prefix would break decoding, which cuts an identifier at its first
    // "_".
    EXPECT_EQ(d.Prefixe.find('_'), std::string_view::npos) << d.Nom;
    // insert reports false for a prefix already seen; two domains sharing one could not be told
    // apart by their identifiers.
    EXPECT_TRUE(prefixes.insert(d.Prefixe).second) << d.Prefixe;
    std::string regle;
    for (std::string_view reste = d.Nom; !reste.empty();) {
      std::size_t fin = reste.find('_');
      // When no underscore is left, fin is npos, the largest size_t, so min yields 4. A word
      // shorter than four characters is taken whole, since fin or the end of the text cuts it
      // first.
      regle += reste.substr(0, std::min<std::size_t>(4, fin));
      // npos + 1 would wrap to 0 and the loop would never end, so the last word empties reste
      // explicitly.
      reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
    }
    // By the rule these would be "vide", "inviespa" and "liaihell". Their real prefixes are pinned
    // below; they still go through the two checks above.
    if (d.Nom == "video" || d.Nom == "invitation_espace" || d.Nom == "liaison_helloasso") { continue; }
    EXPECT_EQ(d.Prefixe, regle) << d.Nom;
  }
  EXPECT_EQ(PrefixeDe("video"), "vid");
  EXPECT_EQ(PrefixeDe("invitation_espace"), "invit");
  EXPECT_EQ(PrefixeDe("liaison_helloasso"), "liais");
  EXPECT_EQ(PrefixeDe("seance_composee"), "seancomp");
  EXPECT_EQ(PrefixeDe("acces_complet"), "accecomp");
  EXPECT_FALSE(PrefixeDe(Domaine::Libre("videos")));
}

TEST(Identifiants, Encodage) {
  EXPECT_EQ(EncoderID("video", kUUID), std::string("vid_") + std::string(kUUID));
  EXPECT_EQ(EncoderID("video", "ABC-pas-un-uuid"), "vid_ABC-pas-un-uuid");  // written as given
  EXPECT_EQ(EncoderID("video", ""), "");
  EXPECT_EQ(EncoderID(Domaine::Libre("inconnu"), "abc"), "abc");
  // An empty identifier becomes JSON null here, where EncoderID gives an empty string.
  EXPECT_EQ(EncoderJSON(EncoderIDOuNil("video", "")), "null");
  EXPECT_EQ(EncoderJSON(EncoderIDOuNil("lieu_perso", "u")), "\"lieupers_u\"");
}

TEST(Identifiants, DecodageEtSesMessages) {
  // Hex digits are accepted in either case and come back in lower case, so one UUID has a single
  // decoded form.
  EXPECT_EQ(DecoderID("video", "vid_0F8FAD5B-D9CB-469F-A165-70867728950E"), std::string(kUUID));
  EXPECT_EQ(DecoderID("lieu_perso", std::string("lieupers_") + std::string(kUUID)), std::string(kUUID));
  struct Cas {
    Domaine domaine;
    std::string_view entree;
    std::string_view message;
  };
  // Several inputs break more than one rule, which fixes the order of the checks: domain, empty
  // input, missing "_", prefix, then UUID. "_0f8fad5b" is reported for its empty prefix, not its
  // short tail. The prefix comparison minds case, and the last entry shows a newline escaped in
  // the message.
  const Cas cas[] = {
      {Domaine::Libre("vidéo"), "vid_x", "identifiant invalide : domaine \"vidéo\" non déclaré au registre"},
      {"video", "", "identifiant invalide : identifiant vide"},
      {"video", "0f8fad5b-d9cb-469f-a165-70867728950e",
       "identifiant invalide : \"0f8fad5b-d9cb-469f-a165-70867728950e\" n'a pas de préfixe de domaine"},
      {"video", "play_0f8fad5b-d9cb-469f-a165-70867728950e",
       "identifiant invalide : préfixe \"play\", attendu \"vid\" (domaine video)"},
      {"lieu_perso", "lieu_0f8fad5b-d9cb-469f-a165-70867728950e",
       "identifiant invalide : préfixe \"lieu\", attendu \"lieupers\" (domaine lieu_perso)"},
      {"video", "VID_0f8fad5b-d9cb-469f-a165-70867728950e",
       "identifiant invalide : préfixe \"VID\", attendu \"vid\" (domaine video)"},
      {"video", "_0f8fad5b", "identifiant invalide : préfixe \"\", attendu \"vid\" (domaine video)"},
      {"video", "vid_0f8fad5bd-9cb-469f-a165-70867728950e",
       "identifiant invalide : \"0f8fad5bd-9cb-469f-a165-70867728950e\" n'est pas un UUID"},
      {"video", "vid_", "identifiant invalide : \"\" n'est pas un UUID"},
      {"video", "vid_vid_0f8fad5b-d9cb-469f-a165-70867728950e",
       "identifiant invalide : \"vid_0f8fad5b-d9cb-469f-a165-70867728950e\" n'est pas un UUID"},
      {"video", "vid_{0f8fad5b-d9cb-469f-a165-70867728950}",
       "identifiant invalide : \"{0f8fad5b-d9cb-469f-a165-70867728950}\" n'est pas un UUID"},
      {"video", "vid_\n", "identifiant invalide : \"\\n\" n'est pas un UUID"},
  };
  for (const auto& c : cas) {
    auto r = DecoderID(c.domaine, c.entree);
    // Must stop the test on success, because error() below may be read only when decoding failed.
    ASSERT_FALSE(r) << c.entree;
    EXPECT_TRUE(r.error().est(ErrIDInvalide)) << c.entree;
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST(Identifiants, UUIDCanonique) {
  EXPECT_EQ(UUIDCanonique("0F8FAD5B-D9CB-469F-A165-70867728950E"), std::string(kUUID));
  EXPECT_EQ(UUIDCanonique("00000000-0000-0000-0000-000000000000"), "00000000-0000-0000-0000-000000000000");
  // The dashes must sit at their 8-4-4-4-12 places and the length must be 36: moving a dash by two
  // characters or replacing it with "_" is refused, as are braces and the undashed form.
  const std::string_view refuses[] = {
      "",
      "0f8fad5bd9cb469fa16570867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950",
      "0f8fad5b-d9cb-469f-a165-70867728950e0",
      "0f8fad5b-d9cb-469f-a165_70867728950e",
      "0f8fad5g-d9cb-469f-a165-70867728950e",
      "0F8FAD5G-D9CB-469F-A165-70867728950E",
      "0f8fad5b-d9cb-469f-a1-6570867728950e",
      "{f8fad5b-d9cb-469f-a165-70867728950}",
      "0f8fad5b-d9cb-469f-a165-7086772895 e",
  };
  for (std::string_view s : refuses) { EXPECT_FALSE(UUIDCanonique(s)) << s; }
}

TEST(Identifiants, NouvelUUIDVersion4) {
  std::set<std::string> vus;
  for (int i = 0; i < 500; ++i) {
    std::string u = NouvelUUID();
    // A new identifier must already be canonical, so it can be compared as text without another
    // pass.
    ASSERT_EQ(UUIDCanonique(u), u);
    // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version digit.
    ASSERT_EQ(u[14], '4') << u;
    // Index 19 opens the fourth group; the RFC variant sets its top two bits to 10, which leaves
    // 8, 9, a or b.
    ASSERT_NE(std::string_view("89ab").find(u[19]), std::string_view::npos) << u;
    vus.insert(u);
  }
  EXPECT_EQ(vus.size(), 500u);
}

Requete avecParametre(std::string nom, std::string valeur) {
  Requete r;
  r.Parametres[std::move(nom)] = std::move(valeur);
  return r;
}

TEST(Identifiants, DepuisLURLEtLeCorps) {
  Requete r = avecParametre("id", "vid_" + std::string(kUUID));
  EXPECT_EQ(IDDeLURL(r, "id", "video"), std::string(kUUID));
  // The parameter exists, but its "vid" prefix belongs to another domain, so nothing comes back.
  EXPECT_FALSE(IDDeLURL(r, "id", "playlist"));
  EXPECT_FALSE(IDDeLURL(r, "autre", "video"));
  // CleDeLURL returns the parameter as received, prefix included and unchecked; a missing one
  // gives "".
  EXPECT_EQ(CleDeLURL(r, "id"), "vid_" + std::string(kUUID));
  EXPECT_EQ(CleDeLURL(r, "autre"), "");
  EXPECT_EQ(IDDuCorps("prof", "prof_" + std::string(kUUID)), std::string(kUUID));
  EXPECT_FALSE(IDDuCorps("prof", "even_" + std::string(kUUID)));
}

TEST(Identifiants, EtrangersDuServiceDAnalyse) {
  // 4 characters of "job_" plus 124 make 128, the longest value accepted; the second case, at 129,
  // is refused.
  const std::string max = "job_" + std::string(124, 'a');
  const std::pair<std::string, bool> cas[] = {
      {max, true},
      {max + "b", false},
      {"job_A.b-c_9", true},
      {"job_", false},
      {"job", false},
      {"", false},
      {"jobs_abc", false},
      {"JOB_abc", false},
      {"job_a/b", false},
      {"job_a b", false},
      {"job_é", false},
      {"x_job_abc", false},
  };
  for (const auto& [valeur, accepte] : cas) {
    auto id = IDEtrangerDeLURL(avecParametre("job", valeur), "job", "job");
    EXPECT_EQ(id.has_value(), accepte) << valeur;
    // Unlike IDDeLURL, the prefix stays on: the whole value is handed back.
    if (id) { EXPECT_EQ(*id, valeur); }
  }
}

}  // namespace
