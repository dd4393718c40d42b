/*
 * Parses JSON with Boost.JSON's event parser and a handler that builds the usual value tree,
 * except that numbers are stored as strings of their source text. Scalars are pushed on a value
 * stack as they are met, and the end of an array or object folds its elements into one value. The
 * whole text is fed in one call, and the tree is released only when the parser reports no error
 * and a finished document.
 */
#include "plateforme/client/json_nombres_exacts.hpp"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plateforme {

namespace json = boost::json;

namespace {

// The value stack's builder, but a number goes in as a string of its text.
class manieurNombresEnTexte {
 public:
  // basic_parser reads these four limits from its handler; the largest size_t leaves the input's
  // own length as the practical bound.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool on_document_begin(boost::system::error_code&) {
    pile.reset();
    return true;
  }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::system::error_code&) {
    // The last n values on the stack become one array. Inner containers have closed by then, so
    // [1,[2,3]] arrives here with n = 2 for the outer one.
    pile.push_array(n);
    return true;
  }
  bool on_object_begin(boost::system::error_code&) { return true; }
  bool on_object_end(std::size_t n, boost::system::error_code&) {
    pile.push_object(n);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_string(s);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_chars(s);  // the same buffer serves keys and strings
    return true;
  }
  bool on_key(json::string_view s, std::size_t, boost::system::error_code&) {
    pile.push_key(s);
    return true;
  }
  bool on_number_part(json::string_view s, boost::system::error_code&) {
    // A number's text may come in several pieces; the earlier ones wait here for the final event.
    nombre_.append(s.data(), s.size());
    return true;
  }
  // The converted value is ignored in all three events, so 1.50 stays "1.50" and a long identifier
  // is not rounded.
  bool on_int64(std::int64_t, json::string_view s, boost::system::error_code&) { return nombre(s); }
  bool on_uint64(std::uint64_t, json::string_view s, boost::system::error_code&) { return nombre(s); }
  bool on_double(double, json::string_view s, boost::system::error_code&) { return nombre(s); }
  bool on_bool(bool b, boost::system::error_code&) {
    pile.push_bool(b);
    return true;
  }
  bool on_null(boost::system::error_code&) {
    pile.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, boost::system::error_code&) { return true; }
  bool on_comment(json::string_view, boost::system::error_code&) { return true; }

  json::value_stack pile{};

 private:
  bool nombre(json::string_view s) {
    // Here s is only the last piece of the number. Without the clear below, 12 followed by 7 would
    // store "12" and then "127".
    nombre_.append(s.data(), s.size());
    pile.push_string(nombre_);
    nombre_.clear();
    return true;
  }
  std::string nombre_{};
};

}  // namespace

std::optional<json::value> AnalyserNombresEnTexte(std::string_view texte) {
  json::parse_options o;
  o.max_depth = 64;
  json::basic_parser<manieurNombresEnTexte> p(o);
  boost::system::error_code ec;
  // The false says that no more input will follow, so a text cut short is an error and not a
  // pause.
  p.write_some(false, texte.data(), texte.size(), ec);
  if (ec || !p.done()) { return std::nullopt; }
  return p.handler().pile.release();
}

}  // namespace plateforme
