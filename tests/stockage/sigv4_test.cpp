// The signer against the published SigV4 examples for S3, then against botocore on the same inputs.
#include "plateforme/client/sigv4.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plateforme::IdentifiantsSigV4;
using plateforme::PairesSigV4;

const IdentifiantsSigV4 kExemple{
    .Acces = "AKIAIOSFODNN7EXAMPLE", .Secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", .Region = "us-east-1"};
// 2013-05-24T00:00:00Z, the time of every published example.
const auto kT2013 = std::chrono::system_clock::time_point(std::chrono::seconds(1369353600));

std::string Signature(std::string_view url) {
  auto i = url.find("X-Amz-Signature=");
  return i == std::string_view::npos ? std::string() : std::string(url.substr(i + 16));
}

std::string EnTete(const PairesSigV4& p, std::string_view nom) {
  for (const auto& [n, v] : p) {
    if (n == nom) { return v; }
  }
  return {};
}

TEST(SigV4, ExemplePublieDAdressePresignee) {
  // Virtual-hosted style: the bucket is in the host name and the path is the key alone.
  std::string url = plateforme::PresignerChemin("GET", {.Schema = "https", .Hote = "examplebucket.s3.amazonaws.com"},
                                                "/test.txt", kExemple, kT2013, 86400s);
  EXPECT_EQ(url,
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4, ExemplePublieDeLectureAvecPlage) {
  // GET Object with "Range: bytes=0-9", signed in the Authorization header.
  PairesSigV4 e = plateforme::SignerEnTetes("GET", "examplebucket.s3.amazonaws.com", "/test.txt", {},
                                            {{"Range", "bytes=0-9"}}, plateforme::kHashCorpsVide, kExemple, kT2013);
  EXPECT_EQ(EnTete(e, "Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
  EXPECT_EQ(EnTete(e, "x-amz-date"), "20130524T000000Z");
  EXPECT_EQ(EnTete(e, "x-amz-content-sha256"), plateforme::kHashCorpsVide);
}

TEST(SigV4, ExemplesPubliesAvecRequete) {
  // The lifecycle and list examples: a parameter without value, and parameters to sort.
  PairesSigV4 cycle = plateforme::SignerEnTetes("GET", "examplebucket.s3.amazonaws.com", "/", {{"lifecycle", ""}}, {},
                                                plateforme::kHashCorpsVide, kExemple, kT2013);
  EXPECT_NE(EnTete(cycle, "Authorization")
                .find("Signature=fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"),
            std::string::npos)
      << EnTete(cycle, "Authorization");
  PairesSigV4 liste = plateforme::SignerEnTetes("GET", "examplebucket.s3.amazonaws.com", "/",
                                                {{"prefix", "J"}, {"max-keys", "2"}}, {}, plateforme::kHashCorpsVide,
                                                kExemple, kT2013);
  EXPECT_NE(EnTete(liste, "Authorization")
                .find("Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"),
            std::string::npos)
      << EnTete(liste, "Authorization");
}

TEST(SigV4, AdressePresigneeEnCheminAvecLeBucketEnTete) {
  std::string url = plateforme::PresignerURL("PUT", {.Schema = "http", .Hote = "127.0.0.1:9000"}, "velkor-videos",
                                             "a/b c/é.mp4", kExemple, kT2013, 900s);
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:9000/velkor-videos/a/b%20c/%C3%A9.mp4?X-Amz-Algorithm=")) << url;
  EXPECT_NE(url.find("&X-Amz-Expires=900&"), std::string::npos);
  // The method is signed: the same address for GET differs.
  std::string lecture = plateforme::PresignerURL("GET", {.Schema = "http", .Hote = "127.0.0.1:9000"}, "velkor-videos",
                                                 "a/b c/é.mp4", kExemple, kT2013, 900s);
  EXPECT_NE(Signature(url), Signature(lecture));
}

TEST(SigV4, EncodageDesCheminsEtDesParametres) {
  struct Cas {
    std::string_view brut, chemin, parametre;
  };
  for (const Cas& c : std::vector<Cas>{
           {"abcXYZ019-._~", "abcXYZ019-._~", "abcXYZ019-._~"},
           {"a/b", "a/b", "a%2Fb"},
           {"a b+c", "a%20b%2Bc", "a%20b%2Bc"},
           {"é", "%C3%A9", "%C3%A9"},
           {"%=&?#*", "%25%3D%26%3F%23%2A", "%25%3D%26%3F%23%2A"},
       }) {
    EXPECT_EQ(plateforme::EncoderSigV4(c.brut, true), c.chemin) << c.brut;
    EXPECT_EQ(plateforme::EncoderSigV4(c.brut, false), c.parametre) << c.brut;
  }
}

// ---- botocore, the reference client, on the same inputs.

struct CasBotocore {
  std::string op{};  // "get_object", "put_object", or a method for header signing
  std::string cle{};
  std::string region{};
  std::int64_t t = 0;  // Unix seconds
  int expire = 0;
  std::string range{};
};

constexpr std::string_view kScript = R"(
import sys, json, datetime
from unittest import mock
import botocore.session
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
from botocore.auth import S3SigV4Auth
from botocore.config import Config
from urllib.parse import quote
s = botocore.session.get_session()
for c in json.load(open(sys.argv[1], encoding='utf-8')):
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=c['t'])
    with mock.patch('botocore.auth.get_current_datetime', return_value=t):
        if c['op'] in ('get_object', 'put_object'):
            cl = s.create_client('s3', region_name=c['region'], endpoint_url=c['endpoint'],
                                 aws_access_key_id=c['acces'], aws_secret_access_key=c['secret'],
                                 config=Config(signature_version='s3v4', s3={'addressing_style': 'path'}))
            print(cl.generate_presigned_url(c['op'], Params={'Bucket': c['bucket'], 'Key': c['cle']},
                                            ExpiresIn=c['expire']))
        else:
            url = c['endpoint'] + '/' + c['bucket'] + '/' + quote(c['cle'], safe='/~')
            h = {'Range': c['range']} if c['range'] else {}
            req = AWSRequest(method=c['op'], url=url, headers=h)
            S3SigV4Auth(Credentials(c['acces'], c['secret']), 's3', c['region']).add_auth(req)
            print(req.headers['Authorization'])
)";

// One line per case, or nothing when botocore cannot be run here.
std::optional<std::vector<std::string>> Botocore(const std::vector<CasBotocore>& cas, int port) {
  if (std::system("python3 -c 'import botocore' >/dev/null 2>&1") != 0) { return std::nullopt; }
  const auto dossier = std::filesystem::temp_directory_path() / ("sigv4-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dossier);
  boost::json::array a;
  for (const CasBotocore& c : cas) {
    a.push_back(boost::json::object{{"op", c.op},
                                    {"cle", c.cle},
                                    {"region", c.region},
                                    {"t", c.t},
                                    {"expire", c.expire},
                                    {"range", c.range},
                                    {"endpoint", "http://127.0.0.1:" + std::to_string(port)},
                                    {"bucket", "velkor-videos"},
                                    {"acces", kExemple.Acces},
                                    {"secret", kExemple.Secret}});
  }
  std::ofstream(dossier / "cas.json") << boost::json::serialize(a);
  std::ofstream(dossier / "signer.py") << kScript;
  const std::string commande = "python3 " + (dossier / "signer.py").string() + " " + (dossier / "cas.json").string();
  std::vector<std::string> lignes;
  if (FILE* f = ::popen(commande.c_str(), "r")) {
    std::string courante;
    std::array<char, 4096> tampon{};
    std::size_t n;
    while ((n = std::fread(tampon.data(), 1, tampon.size(), f)) > 0) { courante.append(tampon.data(), n); }
    ::pclose(f);
    std::size_t debut = 0, fin;
    while ((fin = courante.find('\n', debut)) != std::string::npos) {
      lignes.push_back(courante.substr(debut, fin - debut));
      debut = fin + 1;
    }
  }
  std::filesystem::remove_all(dossier);
  return lignes;
}

TEST(SigV4, MemesSignaturesQueBotocore) {
  constexpr int kPort = 9000;
  const std::vector<CasBotocore> cas{
      {.op = "get_object", .cle = "test.txt", .region = "us-east-1", .t = 1369353600, .expire = 86400},
      {.op = "put_object", .cle = "depots/1f2e/3d4c/original", .region = "eu-west-3", .t = 1767225599, .expire = 900},
      {.op = "get_object", .cle = "dossier avec espaces/vidéo été+1.mp4", .region = "us-east-1", .t = 1700000000,
       .expire = 3600},
      {.op = "put_object", .cle = "日本/ключ/~tilde*étoile", .region = "fr-par", .t = 1234567890, .expire = 604800},
      {.op = "HEAD", .cle = "a/b/c.mp4", .region = "us-east-1", .t = 1700000000},
      {.op = "GET", .cle = "vignettes/é t.jpg", .region = "eu-west-3", .t = 1700000001, .range = "bytes=0-524287"},
      {.op = "DELETE", .cle = "x/y z", .region = "us-east-1", .t = 1700000002},
  };
  auto attendu = Botocore(cas, kPort);
  if (!attendu) { GTEST_SKIP() << "python3 avec botocore absent"; }
  ASSERT_EQ(attendu->size(), cas.size());
  const plateforme::PointS3 point{.Schema = "http", .Hote = "127.0.0.1:" + std::to_string(kPort)};
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const CasBotocore& c = cas[i];
    IdentifiantsSigV4 id = kExemple;
    id.Region = c.region;
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(c.t));
    if (c.op == "get_object" || c.op == "put_object") {
      std::string url = plateforme::PresignerURL(c.op == "get_object" ? "GET" : "PUT", point, "velkor-videos", c.cle,
                                                 id, t, std::chrono::seconds(c.expire));
      EXPECT_EQ(url, (*attendu)[i]) << c.cle;
    } else {
      PairesSigV4 autres;
      if (!c.range.empty()) { autres.emplace_back("Range", c.range); }
      PairesSigV4 e = plateforme::SignerEnTetes(c.op, point.Hote, "/velkor-videos/" + c.cle, {}, autres,
                                                plateforme::kHashCorpsVide, id, t);
      EXPECT_EQ(EnTete(e, "Authorization"), (*attendu)[i]) << c.op << " " << c.cle;
    }
  }
}

}  // namespace
