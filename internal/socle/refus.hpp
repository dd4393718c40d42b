#pragma once
// A refusal the handler still has to write: a status and a fixed text (and sometimes a code). A
// helper that decides it returns it as a value; the handler writes it once, with WriteRefus.
#include <chrono>
#include <optional>
#include <string>

struct Refus {
  int Statut = 500;
  std::string Message{};
  std::string Code{};
  // A bound that frees itself in time (a quota): written as Retry-After, in seconds.
  std::optional<std::chrono::seconds> ReessayerDans{};
};
