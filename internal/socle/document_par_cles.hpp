#pragma once
// A document whose top-level keys come from several writers in any order, each key a whole value or
// a list given record by record, and that goes out as the text an object with every key, down to
// the records' own, in byte order would be: the personal-data export, whose sections fill their
// keys in reading order and whose lists may hold tens of thousands of records.
#include <boost/json/fwd.hpp>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/socle/ecrivains_json.hpp"

// What a writer gives its keys to. Each key is given once, as a value or as a list.
class SortieDocument {
 public:
  virtual ~SortieDocument() = default;
  virtual void Poser(std::string_view cle, boost::json::value v) = 0;
  // The key as a list, empty until records are added: an empty read still shows as [].
  virtual void Liste(std::string_view cle) = 0;
  // One record at the end of the key's list (opened if it was not).
  virtual void Ajouter(std::string_view cle, boost::json::value v) = 0;
};

// Each key written as text as soon as it is given, its keys sorted: only the record being given is
// a tree. The pieces wait in byte order of their keys and are joined once, when all are given, so
// that a failed read met on the way leaves no text anywhere.
class DocumentEnTexte final : public SortieDocument {
 public:
  void Poser(std::string_view cle, boost::json::value v) override;
  void Liste(std::string_view cle) override;
  void Ajouter(std::string_view cle, boost::json::value v) override;
  std::string Texte() &&;

 private:
  struct piece {
    piece() = default;
    piece(const piece&) = delete;
    piece& operator=(const piece&) = delete;
    std::string texte{};
    EcrivainJSON e{texte};
    bool liste = false;  // an open list, closed at the join
  };
  piece& liste(std::string_view cle);
  std::map<std::string, piece, std::less<>> pieces_{};
};
