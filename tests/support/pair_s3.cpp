/*
 * Starts the S3 peer in a temporary folder of its own, builds a signed client for it, and sends
 * plain HTTP requests with curl. Faults are programmed and counts read back through one address of
 * the peer, whose JSON answer has the same form both times. The peer must be running before the
 * client is built, since its address holds the announced port, and it must stop before its folder
 * is removed.
 */
#include "tests/support/pair_s3.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>

#include "plateforme/client/curl_init.hpp"
#include "racine/transverse/choix_magasin.hpp"

namespace soutien {

namespace {

// Returns the full size received; any other count would make curl abort the transfer.
std::size_t accumuler(char* p, std::size_t t, std::size_t n, void* d) {
  static_cast<std::string*>(d)->append(p, t * n);
  return t * n;
}
// Hands curl the next part of the body and moves the view past it. Ten bytes with room for four go
// out as 4, 4 and 2; after that it returns 0, the end of the body.
std::size_t fournir(char* p, std::size_t t, std::size_t n, void* d) {
  auto* reste = static_cast<std::string_view*>(d);
  const std::size_t k = std::min(t * n, reste->size());
  std::copy_n(reste->data(), k, p);
  reste->remove_prefix(k);
  return k;
}

}  // namespace

std::expected<std::unique_ptr<PairS3>, std::string> PairS3::Demarrer(std::string_view nom) {
  std::unique_ptr<PairS3> p(new PairS3());
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string dossier = "s3rver-" + std::string(nom) + "-" + std::to_string(::getpid());
  // There is no current test while a suite is being set up; the name then stops at the process
  // number.
  if (test) { dossier += "-" + std::string(test->test_suite_name()) + "." + test->name(); }
  std::replace(dossier.begin(), dossier.end(), '/', '_');  // a parameterised test's name holds some
  // Stored before the first step that can fail, so the destructor removes the folder on every
  // error return.
  p->dossier_ = std::filesystem::temp_directory_path() / dossier;
  std::error_code ec;
  std::filesystem::create_directories(p->dossier_, ec);
  if (ec) { return std::unexpected("dossier du pair : " + ec.message()); }
  auto pair = PairNode::Demarrer("s3.js", {"0", p->dossier_.string()});
  if (!pair) { return std::unexpected(pair.error()); }
  p->pair_ = std::move(*pair);
  p->point_ = "http://127.0.0.1:" + std::to_string(p->pair_->Port());
  auto c = clientMinio(p->point_, "S3RVER", "S3RVER", "us-east-1");
  if (!c) { return std::unexpected(c.error().Message()); }
  p->client_ = *c;
  return p;
}

namespace {

PairS3::Releve lireReleve(const EnvoiDirect& e) {
  EXPECT_EQ(e.statut, 200) << e.erreur << e.corps;
  PairS3::Releve r;
  // A failed request is recorded as a test failure and gives zero counts; its body is not parsed
  // as JSON.
  if (e.statut != 200) { return r; }
  const boost::json::object lu = boost::json::parse(e.corps).as_object();
  r.Appels = static_cast<int>(lu.at("appels").as_int64());
  r.Listages = static_cast<int>(lu.at("listages").as_int64());
  for (const boost::json::value& lot : lu.at("lots").as_array()) {
    std::vector<std::string>& cles = r.Lots.emplace_back();
    for (const boost::json::value& k : lot.as_array()) { cles.emplace_back(k.as_string()); }
  }
  return r;
}

}  // namespace

void PairS3::Programmer(std::string_view pannes) const {
  // The answer is read for its status check alone; the counts in it are dropped.
  lireReleve(EnvoyerDirect("POST", point_ + "/__pannes", pannes, {"Content-Type: application/json"}));
}

PairS3::Releve PairS3::Relever() const { return lireReleve(EnvoyerDirect("GET", point_ + "/__pannes")); }

PairS3::~PairS3() {
  pair_.reset();
  std::error_code ec;
  if (!dossier_.empty()) { std::filesystem::remove_all(dossier_, ec); }
}

EnvoiDirect EnvoyerDirect(std::string_view methode, const std::string& url, std::string_view corps,
                          const std::vector<std::string>& entetes, CURL* poignee) {
  plateforme::InitialiserCurl();
  CURL* c = poignee ? poignee : curl_easy_init();
  // Clears the options of the previous request, among them pointers to its body and headers that
  // are no longer valid, but keeps the open connection.
  if (poignee) { curl_easy_reset(poignee); }
  EnvoiDirect e;
  curl_slist* lignes = nullptr;
  for (const std::string& l : entetes) { lignes = curl_slist_append(lignes, l.c_str()); }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, lignes);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &accumuler);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &e.corps);
  // With neither HEAD, PUT nor POST, curl's default GET is sent.
  if (methode == "HEAD") { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); }
  if (methode == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &fournir);
    curl_easy_setopt(c, CURLOPT_READDATA, &corps);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(corps.size()));
  } else if (methode == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corps.data());
    // The size is given because curl does not copy the body and a string_view need not end with a
    // zero byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps.size()));
  }
  if (CURLcode code = curl_easy_perform(c); code != CURLE_OK) { e.erreur = curl_easy_strerror(code); }
  // Stays 0 when no answer came; `erreur` then says why.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &e.statut);
  curl_slist_free_all(lignes);
  if (!poignee) { curl_easy_cleanup(c); }
  return e;
}

}  // namespace soutien
