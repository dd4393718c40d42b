#pragma once
// Rows of a result, read by column index or by name. Values arrive as text (DateStyle ISO, TimeZone
// UTC on every connection), so each accessor knows exactly what it parses; or, for a statement sent
// with Instruction::Binaire, in libpq's binary format, which each accessor reads by the column's
// type to the same value (an uuid's text is its canonical lower-case form, as uuid::text gives it).
// Binary columns read only as the types named beside the accessors: a numeric is cast to float8 in
// the statement.
// Asking for a column that does not exist, or reading a value as a type it is not, is a bug in the
// statement beside the call: it throws std::logic_error rather than inventing a value.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_result;  // libpq's PGresult, kept out of this header

namespace pg {

class Resultat;  // one libpq result, shared by its rows
// Takes ownership of a libpq result; the pool's way of handing rows out.
std::shared_ptr<const Resultat> AdopterResultat(::pg_result* r);

class Ligne {
 public:
  Ligne(std::shared_ptr<const Resultat> r, int ligne) : resultat_(std::move(r)), ligne_(ligne) {}

  bool EstNul(int col) const;
  std::string Texte(int col) const;  // NULL reads as ""
  std::optional<std::string> TexteOpt(int col) const;
  std::int64_t Entier(int col) const;  // NULL reads as 0
  std::optional<std::int64_t> EntierOpt(int col) const;
  double Reel(int col) const;  // NULL reads as 0
  std::optional<double> ReelOpt(int col) const;
  bool Booleen(int col) const;  // NULL reads as false
  std::chrono::system_clock::time_point Instant(int col) const;  // NULL reads as the epoch
  std::optional<std::chrono::system_clock::time_point> InstantOpt(int col) const;
  std::vector<std::string> TableauTexte(int col) const;  // NULL reads as empty, a NULL element as ""
  // A one-dimension array of instants; NULL reads as empty, a NULL element as the epoch.
  std::vector<std::chrono::system_clock::time_point> TableauInstants(int col) const;
  std::string Uuid(int col) const;

  int Colonne(std::string_view nom) const;  // the index of a column by name
  bool EstNul(std::string_view nom) const { return EstNul(Colonne(nom)); }
  std::string Texte(std::string_view nom) const { return Texte(Colonne(nom)); }
  std::optional<std::string> TexteOpt(std::string_view nom) const { return TexteOpt(Colonne(nom)); }
  std::int64_t Entier(std::string_view nom) const { return Entier(Colonne(nom)); }
  std::optional<std::int64_t> EntierOpt(std::string_view nom) const { return EntierOpt(Colonne(nom)); }
  double Reel(std::string_view nom) const { return Reel(Colonne(nom)); }
  std::optional<double> ReelOpt(std::string_view nom) const { return ReelOpt(Colonne(nom)); }
  bool Booleen(std::string_view nom) const { return Booleen(Colonne(nom)); }
  std::chrono::system_clock::time_point Instant(std::string_view nom) const { return Instant(Colonne(nom)); }
  std::optional<std::chrono::system_clock::time_point> InstantOpt(std::string_view nom) const {
    return InstantOpt(Colonne(nom));
  }
  std::vector<std::string> TableauTexte(std::string_view nom) const { return TableauTexte(Colonne(nom)); }
  std::string Uuid(std::string_view nom) const { return Uuid(Colonne(nom)); }

 private:
  const char* brut(int col) const;  // nullptr for NULL; throws for a column out of range
  // The column's value in binary format, and its type; nullopt when it came as text.
  struct Binaire {
    std::string_view octets{};
    unsigned type = 0;
  };
  std::optional<Binaire> binaire(int col, const char* v) const;

  std::shared_ptr<const Resultat> resultat_{};
  int ligne_ = 0;
};

class Lignes {
 public:
  Lignes() = default;
  explicit Lignes(std::shared_ptr<const Resultat> r);

  std::size_t size() const { return static_cast<std::size_t>(nombre_); }
  bool empty() const { return nombre_ == 0; }
  Ligne operator[](std::size_t i) const { return Ligne(resultat_, static_cast<int>(i)); }
  // Rows touched by an INSERT, UPDATE or DELETE (their count for a SELECT).
  std::int64_t Affectees() const;
  // The command tag ("INSERT 0 1", "COMMIT", "ROLLBACK"...).
  std::string Commande() const;

  class iterator {
   public:
    iterator(const Lignes* l, int i) : lignes_(l), i_(i) {}
    Ligne operator*() const { return (*lignes_)[static_cast<std::size_t>(i_)]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const Lignes* lignes_ = nullptr;
    int i_ = 0;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, nombre_); }

 private:
  std::shared_ptr<const Resultat> resultat_{};
  int nombre_ = 0;
};

// Parsers of PostgreSQL's text output, exposed for the tests.
std::optional<std::chrono::system_clock::time_point> LireInstant(std::string_view texte);
std::optional<std::vector<std::optional<std::string>>> LireTableau(std::string_view texte);

}  // namespace pg
