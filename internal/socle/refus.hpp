#pragma once
// A refusal the handler still has to write: a status and a fixed text (and sometimes a code). A
// helper that decides it returns it as a value; the handler writes it once, with WriteRefus.
#include <string>

struct Refus {
  int statut = 500;
  std::string message{};
  std::string code{};
};
