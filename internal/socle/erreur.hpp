#pragma once
// Errors as returned values. A few errors are named: callers test for them by identity, never by text.
#include <string>
#include <string_view>
#include <utility>

struct Contexte;

// A named error is one static instance; its address is its identity.
struct ErreurNommee {
  std::string_view message{};
};

class Erreur {
 public:
  Erreur() = default;
  explicit Erreur(std::string message) : message_(std::move(message)) {}
  // The named error itself.
  Erreur(const ErreurNommee& nom) : nom_(&nom), message_(nom.message) {}  // NOLINT: implicit on purpose
  // A named error with more detail in its message; it still compares equal to its name.
  Erreur(const ErreurNommee& nom, std::string message) : nom_(&nom), message_(std::move(message)) {}

  const std::string& Message() const { return message_; }
  bool est(const ErreurNommee& nom) const { return nom_ == &nom; }

  // A code the failing layer gives its errors (PostgreSQL's SQLSTATE); empty when it has none.
  const std::string& Code() const { return code_; }
  Erreur& AvecCode(std::string code) {
    code_ = std::move(code);
    return *this;
  }
  // The same error with context in front of its message ("migration x.sql : ..."): it keeps its
  // name and its code, so callers still recognise what went wrong underneath.
  Erreur Enveloppee(std::string_view prefixe) const {
    Erreur e = *this;
    e.message_.insert(0, prefixe);
    return e;
  }

 private:
  const ErreurNommee* nom_ = nullptr;
  std::string message_;
  std::string code_;
};
