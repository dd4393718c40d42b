#pragma once
// The S3 answers the server reads itself, and the one body it writes: a listing page
// (ListBucketResult of a list-type=2 listing), a multi-object delete's result (DeleteResult) and
// its request (Delete). Only the elements the server needs are read; a body that does not hold
// them in their place is refused with the reason, never half read.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme {

struct PageListeeS3 {
  std::vector<std::string> Cles{};  // the Key of each Contents, in the answer's order
  bool Tronquee = false;            // IsTruncated
  std::string Suite{};              // NextContinuationToken, when truncated
};

// The keys the store reports it could not remove; those it removed are not read.
struct RefusDeRetraitS3 {
  std::string Cle{};
  std::string Code{};
  std::string Message{};
};

// A ListBucketResult; a truncated page must name its next one.
std::expected<PageListeeS3, std::string> LirePageListeeS3(std::string_view xml);
// A DeleteResult: its Error elements (a quiet answer holds only those).
std::expected<std::vector<RefusDeRetraitS3>, std::string> LireRetraitsRefusesS3(std::string_view xml);
// The Delete body in quiet mode: each key as one Object, escaped for XML.
std::string CorpsRetraitS3(const std::vector<std::string>& cles);

// Text content as XML writes it: the five predefined entities and character references decoded;
// nothing when an entity is unknown or a reference names no character.
std::expected<std::string, std::string> TexteXML(std::string_view brut);
std::string EchapperXML(std::string_view texte);

}  // namespace plateforme
