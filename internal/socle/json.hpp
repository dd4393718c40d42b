#pragma once
// The JSON text every answer carries, byte for byte: keys in each object's own order, HTML-safe
// escaping, shortest number forms; and the RFC 3339 times written in views and read from requests.
#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// No spaces, no trailing newline. NaN and infinities cannot be written in JSON: they are written null.
std::string EncoderJSON(const boost::json::value& v);
std::string EncoderJSON(const boost::json::object& o);
std::string EncoderJSON(const boost::json::array& a);
// Objects built as maps are written in byte order of their keys: callers sort them with this
// (one level; nested objects are sorted by whoever built them).
void TrierCles(boost::json::object& o);
// Every object of the value, at every depth, for a value put together from views of several areas.
void TrierPartout(boost::json::value& v);

// UTC, "Z", fractional seconds only as far as needed (up to nine digits).
std::string TempsRFC3339(std::chrono::system_clock::time_point t);
// "2006-01-02T15:04:05Z", with an optional fraction of one to nine digits and "Z" or "+hh:mm"/"-hh:mm".
// Only upper-case "T" and "Z"; every field has its fixed width and must be in range.
std::optional<std::chrono::system_clock::time_point> LireRFC3339(std::string_view s);

// Null in place of a zero count or duration.
boost::json::value NilSiZero(std::int64_t n);
boost::json::value TempsOuNul(const std::optional<std::chrono::system_clock::time_point>& t);

