// The S3 answers the server reads, as a store may write them: what is read is what the body says,
// and a body that does not hold the elements in their place is refused, never half read.
#include "plateforme/client/s3_xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plateforme::LirePageListeeS3;
using plateforme::LireRetraitsRefusesS3;

constexpr std::string_view kEntete = R"(<?xml version="1.0" encoding="UTF-8"?>)";

std::string Page(std::string_view corps) {
  return std::string(kEntete) + R"(<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)" +
         std::string(corps) + "</ListBucketResult>";
}

TEST(ReponsesS3, UnePageDonneSesClesDansLOrdreEtSaSuite) {
  struct Cas {
    std::string nom, xml;
    std::vector<std::string> cles;
    std::string suite;
  };
  const std::vector<Cas> cas{
      {"dernière page", Page("<Name>b</Name><Prefix>u/a/</Prefix><KeyCount>2</KeyCount><IsTruncated>false</IsTruncated>"
                             "<Contents><Key>u/a/1/travail.mp4</Key><Size>3</Size><Owner><ID>x</ID></Owner></Contents>"
                             "<Contents>\n  <Key>u/a/2/vignette.jpg</Key>\n</Contents>"),
       {"u/a/1/travail.mp4", "u/a/2/vignette.jpg"}, ""},
      {"page tronquée", Page("<IsTruncated>true</IsTruncated><NextContinuationToken>1ueGc+/==</NextContinuationToken>"
                             "<Contents><Key>k</Key></Contents>"),
       {"k"}, "1ueGc+/=="},
      {"rien sous le préfixe", Page("<KeyCount>0</KeyCount><IsTruncated>false</IsTruncated>"), {}, ""},
      // KeyCount and StartAfter are not Key, nor Contents' own.
      {"entités et références", Page("<StartAfter>z</StartAfter><Contents><Key>a&amp;b &lt;&#233;&#x4E2D;&gt;&apos;"
                                     "&quot;</Key></Contents>"),
       {"a&b <é中>'\""}, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto p = LirePageListeeS3(c.xml);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->Cles, c.cles);
    EXPECT_EQ(p->Tronquee, !c.suite.empty());
    EXPECT_EQ(p->Suite, c.suite);
  }
}

TEST(ReponsesS3, UnePageIllisibleEstRefuseeEntiere) {
  for (const std::string& xml : {
           std::string("<Error><Code>AccessDenied</Code></Error>"),
           Page("<IsTruncated>true</IsTruncated><Contents><Key>k</Key></Contents>"),  // no next page named
           Page("<IsTruncated>oui</IsTruncated>"),
           Page("<Contents><Size>3</Size></Contents>"),
           Page("<Contents><Key>a&nbsp;b</Key></Contents>"),
           Page("<Contents><Key>a&#0;b</Key></Contents>"),
           Page("<Contents><Key>a&#xD800;</Key></Contents>"),
           Page("<Contents><Key>a&amp</Key></Contents>"),
           std::string(kEntete) + "<ListBucketResult><Contents><Key>k</Key></Contents>",  // cut short
       }) {
    EXPECT_FALSE(LirePageListeeS3(xml)) << xml;
  }
}

TEST(ReponsesS3, UnRetraitDonneLesClesGardeesSeulement) {
  auto refus = LireRetraitsRefusesS3(std::string(kEntete) +
                                     R"(<DeleteResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
                                     "<Deleted><Key>u/a/1/travail.mp4</Key></Deleted>"
                                     "<Error><Key>u/a/1/vignette.jpg</Key><Code>AccessDenied</Code>"
                                     "<Message>Access Denied</Message></Error>"
                                     "<Error><Key>u/a/&amp;</Key><Code>InternalError</Code></Error>"
                                     "</DeleteResult>");
  ASSERT_TRUE(refus) << refus.error();
  ASSERT_EQ(refus->size(), 2u);
  EXPECT_EQ((*refus)[0].Cle, "u/a/1/vignette.jpg");
  EXPECT_EQ((*refus)[0].Code, "AccessDenied");
  EXPECT_EQ((*refus)[0].Message, "Access Denied");
  EXPECT_EQ((*refus)[1].Cle, "u/a/&");
  EXPECT_EQ((*refus)[1].Message, "");
  // Quiet and all removed: nothing kept.
  EXPECT_TRUE(LireRetraitsRefusesS3(R"(<DeleteResult xmlns="x"/>)").value().empty());
  // The whole request refused under a 200, or an Error without its key: nothing is known of any key.
  EXPECT_FALSE(LireRetraitsRefusesS3("<Error><Code>InternalError</Code></Error>"));
  EXPECT_FALSE(LireRetraitsRefusesS3("<DeleteResult><Error><Code>InternalError</Code></Error></DeleteResult>"));
}

TEST(ReponsesS3, LeCorpsDuRetraitPorteChaqueCleEchappee) {
  const std::string corps = plateforme::CorpsRetraitS3({"u/a/1/travail.mp4", "u/a/<&>\"'"});
  EXPECT_EQ(corps,
            std::string(kEntete) + R"(<Delete xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Quiet>true</Quiet>)"
                                   "<Object><Key>u/a/1/travail.mp4</Key></Object>"
                                   "<Object><Key>u/a/&lt;&amp;&gt;&quot;&apos;</Key></Object></Delete>");
  EXPECT_EQ(plateforme::TexteXML(plateforme::EchapperXML("u/a/<&>\"'é")).value(), "u/a/<&>\"'é");
}

}  // namespace
