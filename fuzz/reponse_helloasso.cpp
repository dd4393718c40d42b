// The ticketing platform's answers, as any service at the configured address may send them: a token
// answer and an orders page. A refusal always says why; what is accepted holds what the body held.
#include <boost/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/exiger.hpp"
#include "plateforme/client/helloasso_client.hpp"

namespace {

namespace json = boost::json;

bool EntierDecimal(std::string_view s) {
  if (s.starts_with('-')) { s.remove_prefix(1); }
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TexteDe(const json::value& v, std::string_view cle) {
  const json::value* x = v.is_object() ? v.as_object().if_contains(cle) : nullptr;
  return x && x->is_string() ? std::string(x->as_string()) : std::string();
}

// The same body read as plain JSON, its first value as the reader takes it (what follows is left
// unread): what the reader kept must be what the body says.
void ComparerALaLecturePlate(std::string_view corps, const plateforme::PageCommandesHelloAsso& page) {
  json::parse_options o;
  o.max_depth = 64;
  json::parser p({}, o);
  boost::system::error_code ec;
  p.write_some(corps.data(), corps.size(), ec);
  Exiger(!ec);
  const json::value v = p.release();
  Exiger(v.is_object());
  const json::value* data = v.as_object().if_contains("data");
  if (!data || data->is_null() || data->as_array().empty()) {
    Exiger(page.Commandes.empty() && page.Suite.empty());
    return;
  }
  const json::array& liste = data->as_array();
  Exiger(liste.size() == page.Commandes.size());
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const plateforme::CommandeHelloAsso& c = page.Commandes[i];
    const json::value* id = liste[i].as_object().if_contains("id");
    // An integer comes back as its exact text; "-0" is the one text the plain reading cannot give back.
    if (id && id->is_int64() && c.ID != "-0") { Exiger(c.ID == std::to_string(id->as_int64())); }
    if (id && id->is_uint64()) { Exiger(c.ID == std::to_string(id->as_uint64())); }
    if (id && id->is_string()) {
      const std::string texte(id->as_string());
      Exiger(c.ID == (EntierDecimal(texte) ? texte : std::string()));
    }
    if (!id || id->is_bool() || id->is_null() || id->is_object() || id->is_array()) {
      Exiger(c.ID.empty());
    }
    Exiger(c.FormSlug == TexteDe(liste[i], "formSlug"));
    if (const json::value* p = liste[i].as_object().if_contains("payer")) {
      Exiger(c.EmailPayeur == TexteDe(*p, "email"));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view corps(reinterpret_cast<const char*>(donnees), taille);

  if (auto j = plateforme::LireJetonsHelloAsso(corps); !j) {
    Exiger(j.error().Message().starts_with("helloasso token: ") && j.error().Message().size() > 17);
  } else {
    Exiger(!j->AccessToken.empty() && !j->OrganizationSlug.empty());
    Exiger(j->ExpiresIn >= 0 && j->ExpiresIn <= 10LL * 365 * 24 * 3600);
  }

  if (auto p = plateforme::LirePageCommandes(corps); !p) {
    Exiger(p.error().Message().starts_with("helloasso orders: ") && p.error().Message().size() > 18);
  } else {
    for (const plateforme::CommandeHelloAsso& c : p->Commandes) { Exiger(c.ID.empty() || EntierDecimal(c.ID)); }
    ComparerALaLecturePlate(corps, *p);
  }
  return 0;
}
