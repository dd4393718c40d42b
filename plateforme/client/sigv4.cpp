/*
 * Signs S3 requests in two ways: in the query string of a presigned address, or in headers
 * returned to the caller. Both paths take the day from one formatted date, canonicalise headers
 * and query, join them with the method and encoded path into a canonical request, and pass that to
 * Signature. Signature hashes the request, binds the hash to date and scope, and signs it with a
 * key derived from the secret. No state is kept between calls, so equal inputs give equal results.
 */
#include "plateforme/client/sigv4.hpp"

#include <fmt/core.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <ctime>

#include "internal/socle/ascii.hpp"
#include "internal/socle/pourcent.hpp"
#include "internal/socle/secrets.hpp"

namespace plateforme {
namespace {

constexpr std::string_view kAlgorithme = "AWS4-HMAC-SHA256";

// A header value as signed: outer white space removed, inner runs of spaces made one.
std::string ValeurCanonique(std::string_view v) {
  std::string r;
  bool espace = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A space is only noted here and written once another character follows, so trailing ones
      // vanish; leading ones are never noted because r is still empty. "  a \t b " gives "a b".
      espace = !r.empty();
      continue;
    }
    if (espace) { r.push_back(' '); }
    espace = false;
    r.push_back(c);
  }
  return r;
}

// Sorted by encoded name, then encoded value: the order the store recomputes on its side.
std::string RequeteCanonique(const PairesSigV4& paires) {
  std::vector<std::pair<std::string, std::string>> codees;
  codees.reserve(paires.size());
  for (const auto& [n, v] : paires) { codees.emplace_back(EncoderSigV4(n, false), EncoderSigV4(v, false)); }
  // Sorting has to follow encoding, since the two orders can differ: "a-" comes before "a/" as raw
  // bytes, but "a%2F" comes before "a-".
  std::sort(codees.begin(), codees.end());
  std::string r;
  for (const auto& [n, v] : codees) {
    if (!r.empty()) { r.push_back('&'); }
    r += n;
    r.push_back('=');
    r += v;
  }
  return r;
}

// Both strings are filled in the same pass over the sorted headers, so they name the same headers
// in the same order.
struct EnTetesCanoniques {
  std::string lignes{};  // "name:value\n" each
  std::string noms{};    // "name;name", the SignedHeaders list
};

// The signed headers as the store rebuilds them from what it receives: names in lower case, values
// as ValeurCanonique writes them, sorted by name. `fixes` come already in that form.
EnTetesCanoniques Canoniser(PairesSigV4 fixes, const PairesSigV4& entetes) {
  // `fixes` is a copy, so it can take the caller's headers too and be sorted with them as one
  // list.
  for (const auto& [n, v] : entetes) { fixes.emplace_back(MinusculesASCII(n), ValeurCanonique(v)); }
  std::sort(fixes.begin(), fixes.end());
  EnTetesCanoniques r;
  for (const auto& [n, v] : fixes) {
    r.lignes += fmt::format("{}:{}\n", n, v);
    if (!r.noms.empty()) { r.noms.push_back(';'); }
    r.noms += n;
  }
  return r;
}

// For day "20130524" and region "us-east-1" this gives "20130524/us-east-1/s3/aws4_request". The
// credential and the signed text must carry the same scope, hence one function for both.
std::string Portee(std::string_view jour, const IdentifiantsSigV4& id) {
  return fmt::format("{}/{}/s3/aws4_request", jour, id.Region);
}

std::string Signature(const IdentifiantsSigV4& id, std::string_view jour, std::string_view dateAmz,
                      std::string_view requeteCanonique) {
  std::string aSigner =
      fmt::format("{}\n{}\n{}\n{}", kAlgorithme, dateAmz, Portee(jour, id), Sha256Hex(requeteCanonique));
  // Each raw digest is the key of the next HMAC, in the order day, region, service, terminator,
  // which are also the parts of Portee. Only the final signature becomes hex; hex in between would
  // give another key.
  std::string cle = HmacSha256("AWS4" + id.Secret, jour);
  cle = HmacSha256(cle, id.Region);
  cle = HmacSha256(cle, "s3");
  cle = HmacSha256(cle, "aws4_request");
  return EncoderHex(HmacSha256(cle, aSigner));
}

}  // namespace

std::string RequeteCanoniqueSigV4(const PairesSigV4& paires) { return RequeteCanonique(paires); }

std::string EncoderSigV4(std::string_view s, bool garderBarres) {
  return garderBarres ? EncoderChemin(s) : EncoderComposant(s);
}

std::string HmacSha256(std::string_view cle, std::string_view donnees) {
  unsigned char sortie[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()), reinterpret_cast<const unsigned char*>(donnees.data()),
       donnees.size(), sortie, &taille);
  // The length is passed explicitly because a raw digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(sortie), taille);
}

std::string DateAmz(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  // gmtime_r gives UTC, as the final Z states; tm counts years from 1900 and months from 0.
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string PresignerChemin(std::string_view methode, const PointS3& point, std::string_view chemin,
                            const IdentifiantsSigV4& id, std::chrono::system_clock::time_point t,
                            std::chrono::seconds expire, const PairesSigV4& enPlus, const PairesSigV4& entetes) {
  const std::string date = DateAmz(t);
  const std::string jour = date.substr(0, 8);
  const std::string cheminCode = EncoderSigV4(chemin, true);
  const EnTetesCanoniques signes = Canoniser({{"host", ValeurCanonique(point.Hote)}}, entetes);
  PairesSigV4 requete{
      {"X-Amz-Algorithm", std::string(kAlgorithme)},
      {"X-Amz-Credential", fmt::format("{}/{}", id.Acces, Portee(jour, id))},
      {"X-Amz-Date", date},
      {"X-Amz-Expires", std::to_string(expire.count())},
      {"X-Amz-SignedHeaders", signes.noms},
  };
  // The extra parameters join before the query is canonicalised, so they are sorted and signed
  // with the X-Amz ones.
  requete.insert(requete.end(), enPlus.begin(), enPlus.end());
  const std::string requeteCodee = RequeteCanonique(requete);
  // signes.lignes already ends with a line break, so the one after it leaves the empty line that
  // SigV4 expects between the headers and their names.
  const std::string canonique = fmt::format("{}\n{}\n{}\n{}\n{}\nUNSIGNED-PAYLOAD", methode, cheminCode, requeteCodee,
                                            signes.lignes, signes.noms);
  // The address reuses the very strings that were signed. The signature comes last, outside the
  // sorted query, as it cannot cover itself.
  return fmt::format("{}://{}{}?{}&X-Amz-Signature={}", point.Schema, point.Hote, cheminCode, requeteCodee,
                     Signature(id, jour, date, canonique));
}

std::string PresignerURL(std::string_view methode, const PointS3& point, std::string_view bucket,
                         std::string_view cle, const IdentifiantsSigV4& id,
                         std::chrono::system_clock::time_point t, std::chrono::seconds expire,
                         const PairesSigV4& requete, const PairesSigV4& entetes) {
  return PresignerChemin(methode, point, fmt::format("/{}/{}", bucket, cle), id, t, expire, requete, entetes);
}

PairesSigV4 SignerEnTetes(std::string_view methode, std::string_view hote, std::string_view chemin,
                          const PairesSigV4& requete, const PairesSigV4& entetes, std::string_view hashCorps,
                          const IdentifiantsSigV4& id, std::chrono::system_clock::time_point t) {
  const std::string date = DateAmz(t);
  const std::string jour = date.substr(0, 8);
  const EnTetesCanoniques signes = Canoniser(
      {
          {"host", ValeurCanonique(hote)},
          {"x-amz-content-sha256", std::string(hashCorps)},
          {"x-amz-date", date},
      },
      entetes);
  const std::string canonique = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", methode, EncoderSigV4(chemin, true),
                                            RequeteCanonique(requete), signes.lignes, signes.noms, hashCorps);
  // host and `entetes` are signed but not returned: the caller must send them with matching
  // values, or the store computes another signature.
  return {
      {"x-amz-date", date},
      {"x-amz-content-sha256", std::string(hashCorps)},
      {"Authorization", fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithme, id.Acces,
                                    Portee(jour, id), signes.noms, Signature(id, jour, date, canonique))},
  };
}

}  // namespace plateforme
