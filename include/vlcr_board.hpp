// vlcr_board.hpp - header-only C++17 reader of board descriptions: what each selector of a board
// kind stands for (frequency in hertz, level in volts or amperes, speed as integration time, the
// equivalent circuit, the impedance band of each range, the names of the correction types, the
// unit of the delays, and which device information tells who the board is). Depends on the
// standard library only; the library itself never reads these files.
//
//   auto found = vlcr::board::find(kind);      // kind: the Device text, from LcrQueryDeviceName
//   if (found.description)
//       if (const auto* level = found.description->find(vlcr::board::Setting::level, 2))
//           std::cout << level->text() << '\n';  // "1 V"
//
// The format (docs/boards.md) is line-based: `#` starts a comment line, words are separated by
// blanks, and a file that breaks a rule is refused with the number of the offending line.
// A kind without a description has no physical meaning: show its selectors as bare numbers.
#ifndef VLCR_BOARD_HPP
#define VLCR_BOARD_HPP

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The installed directory of descriptions, searched after $VLCR_BOARDS_PATH and any directories
// the program names itself.
#ifndef VLCR_BOARDS_DIR
#define VLCR_BOARDS_DIR "/usr/local/share/vlcr/boards"
#endif

namespace vlcr::board {

// The settings whose selectors a description gives a meaning; a correction's selector is its
// type (open, short, load...).
enum class Setting { frequency, level, speed, circuit, range, correction };

inline const char* setting_name(Setting setting) {
  switch (setting) {
    case Setting::frequency: return "frequency";
    case Setting::level: return "level";
    case Setting::speed: return "speed";
    case Setting::circuit: return "circuit";
    case Setting::range: return "range";
    case Setting::correction: return "correction";
  }
  return "?";
}

// A value as the file writes it, with its value in the base unit (Hz, V, A, s, Ohm).
struct Quantity {
  std::string number;  // "0.1"
  std::string unit;    // "V"
  double value = 0;    // 0.1, in base_unit
  std::string base_unit;
  std::string text() const { return number + " " + unit; }
};

// What one selector of one setting stands for.
struct Entry {
  Setting setting = Setting::frequency;
  std::uint16_t selector = 0;
  int line = 0;
  std::optional<Quantity> quantity;   // frequency, level, speed
  std::string name;                   // speed: optional (fast); circuit: Cs-D; range: "auto" or empty;
                                      // correction: open
  std::string note;                   // circuit, correction: the rest of its line (series)
  std::optional<Quantity> low, high;  // range: the impedance band, low <= |Z| < high; absent: no bound

  // "1 kHz", "0.5 V", "fast, 2 ms", "Cs-D", "auto", "150 kOhm to 1.5 MOhm", "1.5 MOhm and up",
  // "below 1.5 Ohm".
  std::string text() const {
    switch (setting) {
      case Setting::frequency:
      case Setting::level: return quantity->text();
      case Setting::speed: return name.empty() ? quantity->text() : name + ", " + quantity->text();
      case Setting::circuit:
      case Setting::correction: return name;
      case Setting::range:
        if (!name.empty()) return name;
        if (!low) return "below " + high->text();
        if (!high) return low->text() + " and up";
        return low->text() + " to " + high->text();
    }
    return {};
  }
};

// One of the three values that a device information type gives.
struct InfoValue {
  std::string name;  // empty: the value means nothing here
  bool hex = false;  // shown in hexadecimal (0x10000), as a packed version or an id usually is
  std::string text(std::uint32_t value) const {
    if (!hex) return std::to_string(value);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do text.insert(text.begin(), digits[value % 16]); while (value /= 16);
    return "0x" + text;
  }
};

// Which device information type (LcrGetCurrentDeviceInfo) tells something of the board, and
// what each of the three values it answers is.
struct Information {
  std::uint16_t type = 0;
  int line = 0;
  std::array<InfoValue, 3> values;

  // "DeviceID 1, BoardID 0x10": each value that means something, with its name.
  std::string text(const std::array<std::uint32_t, 3>& params) const {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!values[i].name.empty())
        text += (text.empty() ? "" : ", ") + values[i].name + " " + values[i].text(params[i]);
    return text;
  }
  // "1-0x10": the values that mean something, joined by '-', as one field of an identity string.
  std::string field(const std::array<std::uint32_t, 3>& params) const {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!values[i].name.empty()) text += (text.empty() ? "" : "-") + values[i].text(params[i]);
    return text;
  }
};

// A file that breaks the format: line 0 when the fault is the file as a whole.
class Error : public std::runtime_error {
 public:
  Error(std::string path, int line, std::string message)
      : std::runtime_error(where(path, line) + message),
        path_(std::move(path)), line_(line), message_(std::move(message)) {}
  const std::string& path() const { return path_; }
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  static std::string where(const std::string& path, int line) {
    if (line > 0) return (path.empty() ? "line " : path + ":") + std::to_string(line) + ": ";
    return path.empty() ? std::string() : path + ": ";
  }
  std::string path_;
  int line_;
  std::string message_;
};

namespace detail {

struct Unit {
  const char* name;
  const char* base;
  double scale;
  int exponent;  // scale as a power of ten, for shifting decimal text exactly
};
inline constexpr Unit units[] = {
    {"Hz", "Hz", 1, 0},      {"kHz", "Hz", 1e3, 3},    {"MHz", "Hz", 1e6, 6},
    {"V", "V", 1, 0},        {"mV", "V", 1e-3, -3},    {"uV", "V", 1e-6, -6},
    {"A", "A", 1, 0},        {"mA", "A", 1e-3, -3},    {"uA", "A", 1e-6, -6},
    {"s", "s", 1, 0},        {"ms", "s", 1e-3, -3},    {"us", "s", 1e-6, -6},
    {"Ohm", "Ohm", 1, 0},    {"kOhm", "Ohm", 1e3, 3},  {"MOhm", "Ohm", 1e6, 6},
    {"GOhm", "Ohm", 1e9, 9},
};

inline const Unit* find_unit(std::string_view name) {
  for (const auto& unit : units)
    if (name == unit.name) return &unit;
  return nullptr;
}

// The units a setting's values may be written in, and how messages list them.
inline std::vector<std::string_view> bases_of(Setting setting) {
  switch (setting) {
    case Setting::frequency: return {"Hz"};
    case Setting::level: return {"V", "A"};
    case Setting::speed: return {"s"};
    case Setting::range: return {"Ohm"};
    case Setting::circuit:
    case Setting::correction: return {};
  }
  return {};
}

inline std::string unit_list(const std::vector<std::string_view>& bases) {
  std::string list;
  for (const auto& unit : units)
    if (std::find(bases.begin(), bases.end(), unit.base) != bases.end())
      list += (list.empty() ? "" : ", ") + std::string(unit.name);
  return list;
}

// digits [. digits] [e [+-] digits]: the whole of `text`, no sign, no blanks.
inline std::size_t number_length(std::string_view text) {
  auto digits = [&](std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  std::size_t end = digits(0);
  if (end == 0) return 0;
  if (end < text.size() && text[end] == '.') {
    const std::size_t fraction = digits(end + 1);
    if (fraction == end + 1) return 0;
    end = fraction;
  }
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t at = end + 1;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent = digits(at);
    if (exponent > at) end = exponent;
  }
  return end;
}

inline std::optional<double> number(std::string_view text) {
  if (text.empty() || number_length(text) != text.size()) return std::nullopt;
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

inline std::optional<std::uint16_t> selector(std::string_view text) {
  unsigned value = 0;
  if (text.empty() || text.size() > 5) return std::nullopt;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

inline std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (end > at) found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

inline bool same_letters(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

inline bool same_value(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// A user's "500mV" or "1.5 MOhm": a number, optional blanks, a known unit.
struct Written {
  double value;
  const Unit* unit;
  std::string_view number;
};
inline std::optional<Written> written(std::string_view text) {
  text = trim(text);
  const std::size_t length = number_length(text);
  if (length == 0) return std::nullopt;
  const auto value = number(text.substr(0, length));
  const Unit* unit = find_unit(trim(text.substr(length)));
  if (!value || unit == nullptr) return std::nullopt;
  return Written{*value * unit->scale, unit, text.substr(0, length)};
}

// Moves the decimal point of a plain decimal ("2500", "2.5") by `shift` places (positive:
// right), exactly, and gives the shortest text of the result ("2.5", "0.0025", "2500").
inline std::string shift_decimal(std::string_view digits_text, int shift) {
  std::string digits;
  int point = 0;
  bool seen_point = false;
  for (char c : digits_text) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits += c;
    if (!seen_point) ++point;
  }
  point += shift;
  while (point <= 0) {
    digits.insert(digits.begin(), '0');
    ++point;
  }
  while (static_cast<int>(digits.size()) < point) digits += '0';
  std::string whole = digits.substr(0, static_cast<std::size_t>(point));
  std::string fraction = digits.substr(static_cast<std::size_t>(point));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return fraction.empty() ? whole : whole + "." + fraction;
}

}  // namespace detail

// One board kind's description, as read from its file.
struct Description {
  std::vector<std::string> kinds;  // the Device texts it describes
  std::string title;
  std::string delay_unit;  // "ms"; empty: the description does not name it
  std::vector<Entry> entries;  // in the order of the file
  // The device information that tells who the board is (its serial, its identifiers) and the
  // one that gives its firmware or driver version; absent: the description does not say.
  std::optional<Information> identity, firmware;
  std::string path;

  const Entry* find(Setting setting, std::uint16_t selector) const {
    for (const auto& entry : entries)
      if (entry.setting == setting && entry.selector == selector) return &entry;
    return nullptr;
  }

  bool describes(Setting setting) const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.setting == setting; });
  }

  // The selector that a physical value written by a user stands for: a value with its unit
  // ("1V", "500 mV", "10kHz", "20ms"), a circuit's or speed's name in any letter case ("Cp-D",
  // "slow"), "auto", or for a range an impedance that falls in its band ("100kOhm"). None when
  // no selector of this board matches; a bare number is no physical value (it is a selector).
  std::optional<std::uint16_t> selector_for(Setting setting, std::string_view text) const {
    text = detail::trim(text);
    const auto value = detail::written(text);
    for (const auto& entry : entries) {
      if (entry.setting != setting) continue;
      if (!entry.name.empty() && detail::same_letters(text, entry.name)) return entry.selector;
      if (!value) continue;
      if (entry.quantity && entry.quantity->base_unit == value->unit->base &&
          detail::same_value(entry.quantity->value, value->value))
        return entry.selector;
      if (setting == Setting::range && (entry.low || entry.high) && value->unit->base == std::string_view("Ohm") &&
          (!entry.low || value->value >= entry.low->value) && (!entry.high || value->value < entry.high->value))
        return entry.selector;
    }
    return std::nullopt;
  }

  // A delay written with a time unit ("2.5ms", "2500 us", "0.0025s") as a decimal number in this
  // board's delay unit ("2.5"), exactly; a bare number is taken as it is. None for anything
  // else, and for any unit when the description names no delay unit.
  std::optional<std::string> delay_in_unit(std::string_view text) const {
    text = detail::trim(text);
    std::string_view sign;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      sign = text.substr(0, 1);
      text.remove_prefix(1);
    }
    std::size_t length = 0;
    while (length < text.size() && ((text[length] >= '0' && text[length] <= '9') || text[length] == '.')) ++length;
    const std::string_view digits = text.substr(0, length);
    const std::string_view unit_text = detail::trim(text.substr(length));
    if (digits.empty() || digits == "." || std::count(digits.begin(), digits.end(), '.') > 1) return std::nullopt;
    if (unit_text.empty()) return std::string(sign) + std::string(digits);
    const detail::Unit* unit = detail::find_unit(unit_text);
    const detail::Unit* own = detail::find_unit(delay_unit);
    if (unit == nullptr || own == nullptr || std::string_view(unit->base) != own->base) return std::nullopt;
    return std::string(sign == "-" ? "-" : "") + detail::shift_decimal(digits, unit->exponent - own->exponent);
  }
};

namespace detail {

class Parser {
 public:
  Parser(std::string_view text, std::string path) : text_(text), path_(std::move(path)) {
    description_.path = path_;
  }

  Description run() {
    std::size_t at = 0;
    while (at <= text_.size()) {
      std::size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++line_;
      take(line);
      at = end + 1;
    }
    if (!header_) fail(0, "no 'vlcr-board 1' line");
    if (description_.kinds.empty()) fail(0, "no 'kind' line");
    return std::move(description_);
  }

 private:
  [[noreturn]] void fail(int line, const std::string& message) const { throw Error(path_, line, message); }
  [[noreturn]] void fail(const std::string& message) const { fail(line_, message); }

  // Appended, not "'" + std::string(word): GCC 12 at -O3 warns (-Wrestrict) of
  // an overlap that is not there when a literal is put in front of a string.
  static std::string quoted(std::string_view word) {
    std::string text = "'";
    text += word;
    text += '\'';
    return text;
  }

  // The rest of the line after its first word.
  static std::string_view rest(std::string_view line, std::string_view first) {
    line = trim(line);
    return trim(line.substr(first.size()));
  }

  void take(std::string_view line) {
    const auto w = words(line);
    if (w.empty() || w[0].front() == '#') return;
    const std::string_view key = w[0];
    if (!header_) {
      if (key != "vlcr-board") fail("expected 'vlcr-board 1' before anything else");
      if (w.size() != 2 || w[1] != "1")
        fail("format version " + quoted(rest(line, key)) + " is not known (this reader knows 1)");
      header_ = true;
      return;
    }
    if (key == "vlcr-board") fail("'vlcr-board' given twice");
    if (key == "kind") return take_kind(rest(line, key));
    if (key == "title") {
      if (title_line_) fail("'title' given twice (first on line " + std::to_string(title_line_) + ")");
      title_line_ = line_;
      description_.title = std::string(rest(line, key));
      return;
    }
    if (key == "delay-unit") return take_delay_unit(w);
    if (key == "identity") return take_information(description_.identity, key, w);
    if (key == "firmware") return take_information(description_.firmware, key, w);
    for (Setting setting : {Setting::frequency, Setting::level, Setting::speed, Setting::circuit, Setting::range,
                            Setting::correction})
      if (key == setting_name(setting)) return take_entry(setting, w);
    fail("unknown entry " + quoted(key));
  }

  void take_kind(std::string_view kind) {
    if (kind.empty()) fail("'kind' needs the device kind text");
    for (const auto& known : description_.kinds)
      if (known == kind) fail("kind " + quoted(kind) + " given twice");
    description_.kinds.emplace_back(kind);
  }

  void take_delay_unit(const std::vector<std::string_view>& w) {
    if (delay_line_) fail("'delay-unit' given twice (first on line " + std::to_string(delay_line_) + ")");
    if (w.size() != 2) fail("'delay-unit' takes one unit");
    const Unit* unit = find_unit(w[1]);
    if (unit == nullptr || std::string_view(unit->base) != "s")
      fail(quoted(w[1]) + " is not a unit of time (" + unit_list({"s"}) + ")");
    delay_line_ = line_;
    description_.delay_unit = std::string(w[1]);
  }

  // identity TYPE NAME [NAME [NAME]]: the names of the type's three values, '-' for one that
  // means nothing, NAME:hex for one shown in hexadecimal.
  void take_information(std::optional<Information>& information, std::string_view key,
                        const std::vector<std::string_view>& w) {
    const std::string name(key);
    if (information)
      fail(quoted(name) + " given twice (first on line " + std::to_string(information->line) + ")");
    if (w.size() < 3) fail(quoted(name) + " needs an information type and the names of its values");
    const auto type = detail::selector(w[1]);
    if (!type) fail(quoted(w[1]) + " is not an information type from 0 to 65535");
    if (w.size() > 5) fail("too many words for " + name + " (an information type has three values)");
    Information found;
    found.type = *type;
    found.line = line_;
    bool named = false;
    for (std::size_t i = 2; i < w.size(); ++i) {
      std::string_view word = w[i];
      if (word == "-") continue;
      InfoValue& value = found.values[i - 2];
      const std::size_t colon = word.find(':');
      if (colon != std::string_view::npos) {
        if (colon == 0 || word.substr(colon) != ":hex")
          fail(quoted(word) + " is not a value's name (NAME, or NAME:hex to show it in hexadecimal)");
        value.hex = true;
        word = word.substr(0, colon);
      }
      value.name = std::string(word);
      named = true;
    }
    if (!named) fail(name + " " + std::to_string(*type) + " names none of its values");
    information = std::move(found);
  }

  Quantity quantity(Setting setting, std::string_view number_text, std::string_view unit_text) const {
    const auto value = number(number_text);
    if (!value) fail(quoted(number_text) + " is not a number");
    const Unit* unit = find_unit(unit_text);
    const auto bases = bases_of(setting);
    if (unit == nullptr || std::find(bases.begin(), bases.end(), unit->base) == bases.end())
      fail(quoted(unit_text) + " is not a unit of " + setting_name(setting) + " (" + unit_list(bases) + ")");
    return Quantity{std::string(number_text), std::string(unit_text), *value * unit->scale, unit->base};
  }

  void take_entry(Setting setting, const std::vector<std::string_view>& w) {
    const std::string name = setting_name(setting);
    if (w.size() < 2) fail(quoted(name) + " needs a selector number");
    const auto selector = detail::selector(w[1]);
    if (!selector) fail(quoted(w[1]) + " is not a selector number from 0 to 65535");
    const std::string what = name + " " + std::to_string(*selector);
    if (const Entry* earlier = description_.find(setting, *selector))
      fail(what + " given twice (first on line " + std::to_string(earlier->line) + ")");
    Entry entry;
    entry.setting = setting;
    entry.selector = *selector;
    entry.line = line_;
    const std::size_t extra = w.size() - 2;
    switch (setting) {
      case Setting::frequency:
      case Setting::level:
      case Setting::speed:
        if (extra < 2) fail(what + " needs a value and a unit");
        if (extra > (setting == Setting::speed ? 3u : 2u)) fail("too many words for " + what);
        entry.quantity = quantity(setting, w[2], w[3]);
        if (extra == 3) entry.name = std::string(w[4]);
        if (setting == Setting::frequency) check_library_frequency(entry);
        break;
      case Setting::circuit:
      case Setting::correction:
        if (extra < 1) fail(what + " needs a name (such as " + (setting == Setting::circuit ? "Cs-D)" : "open)"));
        entry.name = std::string(w[2]);
        // A correction is asked for by its name (SCPI's CORRection:OPEN), so one name is one type.
        if (setting == Setting::correction)
          if (const auto same = description_.selector_for(setting, entry.name))
            fail("correction name " + quoted(entry.name) + " given twice (first on line " +
                 std::to_string(description_.find(setting, *same)->line) + ")");
        for (std::size_t i = 3; i < w.size(); ++i) entry.note += (entry.note.empty() ? "" : " ") + std::string(w[i]);
        break;
      case Setting::range: take_range(entry, what, w); break;
    }
    description_.entries.push_back(std::move(entry));
  }

  // Selectors 0 and 1 mean 120 Hz and 1 kHz to the library; a description cannot say otherwise.
  void check_library_frequency(const Entry& entry) const {
    const double fixed[] = {120, 1000};
    const char* fixed_text[] = {"120 Hz", "1 kHz"};
    if (entry.selector > 1 || same_value(entry.quantity->value, fixed[entry.selector])) return;
    fail("frequency " + std::to_string(entry.selector) + " is " + fixed_text[entry.selector] +
         " to the library, not " + entry.quantity->text());
  }

  void take_range(Entry& entry, const std::string& what, const std::vector<std::string_view>& w) const {
    if (w.size() == 3 && w[2] == "auto") {
      entry.name = "auto";
      return;
    }
    std::size_t at = 2;
    auto bound = [&]() -> std::optional<Quantity> {
      if (at >= w.size()) fail(what + " needs 'auto' or two bounds (a value and a unit, or '-')");
      if (w[at] == "-") {
        ++at;
        return std::nullopt;
      }
      if (at + 1 >= w.size()) fail(what + " needs 'auto' or two bounds (a value and a unit, or '-')");
      at += 2;
      return quantity(Setting::range, w[at - 2], w[at - 1]);
    };
    entry.low = bound();
    entry.high = bound();
    if (at != w.size()) fail("too many words for " + what);
    if (!entry.low && !entry.high) fail(what + " needs at least one bound");
    if (entry.low && entry.high && !(entry.low->value < entry.high->value))
      fail(what + ": the lower bound is not below the upper one");
  }

  std::string_view text_;
  std::string path_;
  Description description_;
  int line_ = 0;
  bool header_ = false;
  int title_line_ = 0;
  int delay_line_ = 0;
};

}  // namespace detail

// Reads a description from its text; throws Error naming `path` and the line at fault.
inline Description parse(std::string_view text, std::string path = {}) {
  return detail::Parser(text, std::move(path)).run();
}

// Reads a description file; throws Error (line 0) when it cannot be read.
inline Description read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error(path, 0, "cannot be read");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) throw Error(path, 0, "cannot be read");
  return parse(text, path);
}

// Where descriptions are looked for, in order: each directory of $VLCR_BOARDS_PATH (separated
// by ':'), then `installed` (the program's own installed directory, when it knows one), then
// VLCR_BOARDS_DIR.
inline std::vector<std::string> search_path(const std::vector<std::string>& installed = {}) {
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("VLCR_BOARDS_PATH")) {
    std::string_view list = env;
    while (true) {
      const std::size_t colon = list.find(':');
      const std::string_view dir = list.substr(0, colon);
      if (!dir.empty()) dirs.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  dirs.insert(dirs.end(), installed.begin(), installed.end());
  dirs.emplace_back(VLCR_BOARDS_DIR);
  return dirs;
}

// The outcome of a lookup: the description, when one was found, and every file on the way that
// could not be read or that describes the kind a second time.
struct Lookup {
  std::optional<Description> description;
  std::vector<std::string> problems;
};

// The description of `kind`: the *.board files of each directory in turn, by name; the first
// directory holding one wins. A directory that does not exist is passed over.
inline Lookup find(std::string_view kind, const std::vector<std::string>& dirs = search_path()) {
  Lookup found;
  for (const auto& dir : dirs) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".board") files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      try {
        Description description = read(file);
        if (std::find(description.kinds.begin(), description.kinds.end(), kind) == description.kinds.end()) continue;
        if (found.description)
          found.problems.push_back(file + ": describes " + std::string(kind) + " again; " +
                                   found.description->path + " is used");
        else
          found.description = std::move(description);
      } catch (const Error& e) {
        found.problems.push_back(e.what());
      }
    }
    if (found.description) break;
  }
  return found;
}

}  // namespace vlcr::board

#endif  // VLCR_BOARD_HPP
