#pragma once
// AWS Signature Version 4 for S3-compatible stores: presigned addresses (query signing) and signed
// headers for the requests the server sends itself. Pure functions of their inputs, the time
// included, so that the published examples can be replayed exactly.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plateforme {

struct IdentifiantsSigV4 {
  std::string Acces{};
  std::string Secret{};  // never logged, never part of an error
  std::string Region{};
};

// Where requests go: "http" or "https", and "host" or "host:port" exactly as the Host header carries it.
struct PointS3 {
  std::string Schema{};
  std::string Hote{};
};

using PairesSigV4 = std::vector<std::pair<std::string, std::string>>;

// S3's URI encoding: unreserved characters (A-Z a-z 0-9 - . _ ~) kept, every other byte as %XX
// (upper case); "/" is kept only when garderBarres, as in an object key's path.
std::string EncoderSigV4(std::string_view s, bool garderBarres);

// Raw 32-byte HMAC-SHA256.
std::string HmacSha256(std::string_view cle, std::string_view donnees);

// "20130524T000000Z".
std::string DateAmz(std::chrono::system_clock::time_point t);

// The presigned address of a request for `chemin` (decoded, starting with "/"; each segment is
// encoded, slashes kept) on `hote`: X-Amz-Algorithm, -Credential, -Date, -Expires,
// -SignedHeaders=host, -Signature, with an unsigned payload.
// `requete`: more query parameters, signed with the rest (response-content-type for instance);
// `entetes`: headers the request must carry as given, signed beside host (names in any letter case).
std::string PresignerChemin(std::string_view methode, const PointS3& point, std::string_view chemin,
                            const IdentifiantsSigV4& id, std::chrono::system_clock::time_point t,
                            std::chrono::seconds expire, const PairesSigV4& requete = {},
                            const PairesSigV4& entetes = {});

// Path-style: "/bucket/key" on the endpoint itself.
std::string PresignerURL(std::string_view methode, const PointS3& point, std::string_view bucket,
                         std::string_view cle, const IdentifiantsSigV4& id,
                         std::chrono::system_clock::time_point t, std::chrono::seconds expire,
                         const PairesSigV4& requete = {}, const PairesSigV4& entetes = {});

// The headers to add to a request signed in its Authorization header: x-amz-date,
// x-amz-content-sha256 (the payload's hash, hex) and Authorization. `entetes` are the other
// headers to sign besides host (Range for instance), names in any letter case; `requete` the
// decoded query parameters.
PairesSigV4 SignerEnTetes(std::string_view methode, std::string_view hote, std::string_view chemin,
                          const PairesSigV4& requete, const PairesSigV4& entetes, std::string_view hashCorps,
                          const IdentifiantsSigV4& id, std::chrono::system_clock::time_point t);

// Decoded query parameters as SigV4 signs them, which is also how they go on the wire: names and
// values encoded, sorted, "name=value" joined by "&" (an empty value keeps its "=").
std::string RequeteCanoniqueSigV4(const PairesSigV4& paires);

// The SHA-256 of an empty body, what a HEAD, GET or DELETE carries.
inline constexpr std::string_view kHashCorpsVide = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace plateforme
