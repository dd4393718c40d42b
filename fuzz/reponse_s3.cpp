// The object store's answers, as any service at the configured endpoint may send them: a listing
// page and a multi-object delete's result. A refusal always says why; what is accepted holds only
// keys, each non-empty, and a truncated page always names its next one. Whatever the bytes, the
// text the server writes for XML reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/exiger.hpp"
#include "plateforme/client/s3_xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view corps(reinterpret_cast<const char*>(donnees), taille);

  if (auto p = plateforme::LirePageListeeS3(corps); !p) {
    Exiger(!p.error().empty());
  } else {
    for (const std::string& k : p->Cles) { Exiger(!k.empty()); }
    Exiger(p->Tronquee == !p->Suite.empty());
  }

  if (auto r = plateforme::LireRetraitsRefusesS3(corps); !r) {
    Exiger(!r.error().empty());
  } else {
    for (const plateforme::RefusDeRetraitS3& e : *r) { Exiger(!e.Cle.empty()); }
  }

  auto relu = plateforme::TexteXML(plateforme::EchapperXML(corps));
  Exiger(relu && *relu == corps);
  return 0;
}
