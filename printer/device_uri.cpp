/*
 * Turns a kront: device URI into the port, speed and wait the exchange uses, and builds the URI
 * and device-list line printed for each serial device. ParseDeviceUri splits off the query at the
 * first '?' and drops an empty authority. It percent-decodes the rest through Unescape, then
 * accepts only an absolute path or a port number. Each query item is then decoded and checked in
 * turn, so a later duplicate overwrites an earlier one. DeviceUriFor writes as %XX every byte
 * outside a small set, the form Unescape reads back, and DiscoveryLine passes each free-text field
 * through Quoted.
 */
#include "device_uri.h"

#include <cctype>

#include "exchange.h"

namespace kront {
namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for anything else; that -1 is how Unescape
// notices a bad escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string Unescape(const std::string& text, const std::string& uri) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      out += text[k];
      continue;
    }
    // A '%' needs two more characters: with "%4" at the end, k + 2 equals the size, hi is -1 and
    // the escape is refused; lo is read only once hi is valid.
    const int hi = k + 2 < text.size() ? HexDigit(text[k + 1]) : -1;
    const int lo = hi >= 0 ? HexDigit(text[k + 2]) : -1;
    if (lo < 0) throw BadDeviceUri("неверная запись %XX в адресе " + uri);
    // E.g. "%2F": hi 2, lo 15, 2*16+15 = 47, a '/'.
    out += static_cast<char>(hi * 16 + lo);
    k += 2;
  }
  // Checked after decoding, so an escaped "%00" is refused too.
  if (out.find('\0') != std::string::npos) throw BadDeviceUri("нулевой байт в адресе " + uri);
  return out;
}

// A text in double quotes on a device list line: CUPS reads it up to the next quote.
std::string Quoted(std::string text) {
  for (char& c : text) {
    // Quotes, backslashes and control characters become spaces, so the field cannot end early or
    // split the line.
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return '"' + text + '"';
}

}  // namespace

DeviceUri ParseDeviceUri(const std::string& uri) {
  constexpr char kScheme[] = "kront:";
  if (uri.compare(0, sizeof kScheme - 1, kScheme) != 0) {
    throw BadDeviceUri("адрес устройства " + uri + " не начинается с kront:");
  }
  std::string rest = uri.substr(sizeof kScheme - 1);
  std::string query;
  // Only the first '?' splits; everything after it, further '?' included, is the query.
  if (const size_t q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest.erase(q);
  }
  // kront:///dev/ttyUSB0 is the same as kront:/dev/ttyUSB0; a host name is not ours to use.
  if (rest.compare(0, 2, "//") == 0) {
    if (rest.size() < 3 || rest[2] != '/') {
      throw BadDeviceUri("в адресе " + uri +
                         " указан узел сети; нужен путь к порту: kront:/dev/ttyUSB0");
    }
    // Keeps the third slash: "///dev/ttyUSB0" becomes "/dev/ttyUSB0".
    rest.erase(0, 2);
  }
  DeviceUri result;
  const std::string where = Unescape(rest, uri);
  if (!where.empty() && where[0] == '/') {
    result.port_text = where;
  } else if (!where.empty() && where.size() <= 3 &&
             where.find_first_not_of("0123456789") == std::string::npos && std::stoi(where) >= 1 &&
             std::stoi(where) <= 255) {
    // Rewritten through stoi, so "007" becomes "7"; "0" and "256" fall through to the error.
    result.port_text = std::to_string(std::stoi(where));
  } else {
    throw BadDeviceUri(
        "в адресе " + uri +
        " нет порта: нужен путь (kront:/dev/ttyUSB0) или номер от 1 до 255 (kront:1)");
  }

  size_t at = 0;
  while (at < query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(at, end - at);
    // Empty items, from "&&" or a trailing '&', are skipped.
    at = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    // Only the value is percent-decoded; the name is compared as written, and an item without '='
    // has an empty value.
    const std::string name = item.substr(0, eq);
    const std::string value =
        eq == std::string::npos ? std::string() : Unescape(item.substr(eq + 1), uri);
    if (name == "wait") {
      // Five digits at most keeps stoi within int range; an empty value, as from a bare "wait", is
      // refused.
      const bool digits = !value.empty() && value.size() <= 5 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stoi(value) > 86400) {
        throw BadDeviceUri("неверное время ожидания " + value + " в адресе " + uri +
                           " (секунды, от 0 до 86400)");
      }
      result.wait_seconds = std::stoi(value);
      continue;
    }
    if (name != "speed") {
      throw BadDeviceUri("неизвестный параметр " + name + " в адресе " + uri +
                         " (есть speed и wait)");
    }
    // The exchange takes any text and falls back to 115200; a queue must not print at a speed
    // other than the one its URI names.
    if (BaudRateFor(value) == 115200 && value != "115200") {
      throw BadDeviceUri("неверная скорость " + value + " в адресе " + uri +
                         " (2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600 или 115200)");
    }
    result.speed_text = value;
  }
  return result;
}

std::string DeviceUriFor(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "kront:";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // Every other byte, '%', '?', '&' and space included, becomes %XX, e.g. a space (0x20) as
    // "%20".
    if (std::isalnum(u) || std::string("/-_.~:+,=@").find(c) != std::string::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[u >> 4];
      uri += kHex[u & 15];
    }
  }
  return uri;
}

std::string DiscoveryLine(const std::string& path, const std::string& name) {
  const std::string info = "Кронт-ФР, " + path + (name.empty() ? "" : " (" + name + ")");
  // The last field, the location, is always an empty quoted string.
  return "direct " + DeviceUriFor(path) + " " + Quoted("Kront FR") + " " + Quoted(info) + " " +
         Quoted(kDeviceId) + " " + Quoted("");
}

}  // namespace kront
