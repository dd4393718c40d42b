#pragma once
// An SMTP relay for a whole test suite (tests/pairs/smtp.js, AUTH PLAIN as relais / mdp-du-relais),
// writing every mail it takes to a journal in a folder of its own, removed with it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/pair_node.hpp"

struct RelaisSMTPDeSuite {
  // Starts it in a new folder named `prefixe` and the process id; on failure Pair is empty and
  // Erreur says why.
  explicit RelaisSMTPDeSuite(std::string_view prefixe);
  ~RelaisSMTPDeSuite();
  RelaisSMTPDeSuite(const RelaisSMTPDeSuite&) = delete;
  RelaisSMTPDeSuite& operator=(const RelaisSMTPDeSuite&) = delete;

  std::filesystem::path Journal() const { return Dossier / "courrier.jsonl"; }

  std::filesystem::path Dossier{};
  std::unique_ptr<PairNode> Pair{};
  std::string Erreur{};
};
