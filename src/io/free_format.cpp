// The list-directed read: one tokenizer for the keyboard, INPUT.DAT and the table files.
#include "io/free_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "model/run_error.h"

namespace korv {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool endsWord(char c) { return isBlank(c) || c == ',' || c == '/'; }

// Checks the free-format number syntax and rewrites it for std::from_chars into `out`
// (room for token.size() characters; the rewrite is never longer): no leading '+', the
// exponent letter D or d turned into e. Returns the rewritten length, 0 when it is not a
// number (NaN and Inf are words here, not numbers).
std::size_t normalizeNumber(std::string_view token, char* out) {
  std::size_t n = 0;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    if (token[i] == '-') out[n++] = '-';
    ++i;
  }
  std::size_t mantissaDigits = 0;
  while (i < token.size() && isDigit(token[i])) {
    out[n++] = token[i++];
    ++mantissaDigits;
  }
  if (i < token.size() && token[i] == '.') {
    out[n++] = token[i++];
    while (i < token.size() && isDigit(token[i])) {
      out[n++] = token[i++];
      ++mantissaDigits;
    }
  }
  if (mantissaDigits == 0) return 0;
  if (i < token.size()) {
    const char e = token[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return 0;
    out[n++] = 'e';
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) out[n++] = token[i++];
    std::size_t exponentDigits = 0;
    while (i < token.size() && isDigit(token[i])) {
      out[n++] = token[i++];
      ++exponentDigits;
    }
    if (exponentDigits == 0 || i != token.size()) return 0;
  }
  return n;
}

enum class Parsed { kOk, kNotNumber, kNotFinite };

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != lower[i]) return false;
  }
  return true;
}

// NaN, Inf and Infinity (any case, optional sign): what other programs write for values
// that are not finite.
bool namesNonFinite(std::string_view token) {
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
  return equalsIgnoringCase(token, "nan") || equalsIgnoringCase(token, "inf") ||
         equalsIgnoringCase(token, "infinity");
}

// Tokens up to this length are rewritten on the stack, longer ones in a string.
constexpr std::size_t kShortToken = 64;

// Converts in the field's own precision, so a single-precision field is rounded once.
template <typename T>
Parsed parseAs(std::string_view token, T& value) {
  if (namesNonFinite(token)) return Parsed::kNotFinite;
  char shortText[kShortToken + 1];
  std::string longText;
  char* text = shortText;
  if (token.size() > kShortToken) {
    longText.resize(token.size() + 1);
    text = longText.data();
  }
  const std::size_t length = normalizeNumber(token, text);
  if (length == 0) return Parsed::kNotNumber;
  text[length] = '\0';
  T v{};
  const auto [end, ec] = std::from_chars(text, text + length, v);
  if (end != text + length) return Parsed::kNotNumber;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero (or a subnormal); only overflow is refused.
    const double d = std::strtod(text, nullptr);
    if (std::isinf(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
      return Parsed::kNotFinite;
    }
    v = static_cast<T>(d);
  } else if (ec != std::errc()) {
    return Parsed::kNotNumber;
  }
  if (!std::isfinite(v)) return Parsed::kNotFinite;
  value = v;
  return Parsed::kOk;
}

enum class IntParsed { kOk, kNotInteger, kOutOfRange };

IntParsed parseInteger(std::string_view token, int& value) {
  const bool hasSign = !token.empty() && (token[0] == '+' || token[0] == '-');
  const std::string_view digits = token.substr(hasSign ? 1 : 0);
  if (digits.empty()) return IntParsed::kNotInteger;
  for (const char c : digits) {
    if (!isDigit(c)) return IntParsed::kNotInteger;
  }
  // from_chars takes a minus sign but no plus sign.
  const std::string_view text = token[0] == '-' ? token : digits;
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) return IntParsed::kOutOfRange;
  if (ec != std::errc() || end != text.data() + text.size()) return IntParsed::kNotInteger;
  value = v;
  return IntParsed::kOk;
}

// A pasted page or a stray file can put a megabyte into one word: the message shows its
// beginning and its length, so that it stays one readable line.
constexpr std::size_t kShownTokenLength = 40;

std::string errorText(const std::string& source, const ReadField& f, std::string_view token,
                      const char* what) {
  return source + ": " + std::string(f.name) + ": " + quotedForMessage(token) + " " + what;
}

void store(const ReadField& f, std::string_view token, bool quoted, const std::string& source) {
  switch (f.kind) {
    case ReadField::Kind::kLetter:
      *static_cast<char*>(f.target) = token.empty() ? ' ' : token[0];
      return;
    case ReadField::Kind::kFloat:
    case ReadField::Kind::kDouble: {
      Parsed p = Parsed::kNotNumber;
      if (!quoted) {
        p = f.kind == ReadField::Kind::kFloat ? parseAs(token, *static_cast<float*>(f.target))
                                              : parseAs(token, *static_cast<double*>(f.target));
      }
      if (p == Parsed::kNotNumber) throw RunError(errorText(source, f, token, "is not a number"));
      if (p == Parsed::kNotFinite) {
        throw RunError(errorText(source, f, token, "is not a finite number"));
      }
      return;
    }
    case ReadField::Kind::kInt: {
      const IntParsed p =
          quoted ? IntParsed::kNotInteger : parseInteger(token, *static_cast<int*>(f.target));
      if (p == IntParsed::kNotInteger) {
        throw RunError(errorText(source, f, token, "is not an integer"));
      }
      if (p == IntParsed::kOutOfRange) {
        throw RunError(errorText(source, f, token, "is out of the integer range"));
      }
      return;
    }
  }
}

// One item of a line: a plain word up to a blank, comma, slash or line end, or the text
// between matching apostrophes or quotation marks (blanks allowed; an unclosed quote runs
// to the line end).
std::string_view takeItem(const std::string& line, std::size_t& pos, bool& quoted) {
  const char first = line[pos];
  if (first == '\'' || first == '"') {
    quoted = true;
    const std::size_t close = line.find(first, pos + 1);
    const std::size_t stop = close == std::string::npos ? line.size() : close;
    const std::string_view item(line.data() + pos + 1, stop - pos - 1);
    pos = close == std::string::npos ? line.size() : close + 1;
    // Whatever sticks to the closing quote belongs to the same word.
    while (pos < line.size() && !endsWord(line[pos])) ++pos;
    return item;
  }
  quoted = false;
  const std::size_t start = pos;
  while (pos < line.size() && !endsWord(line[pos])) ++pos;
  return std::string_view(line.data() + start, pos - start);
}

}  // namespace

std::string quotedForMessage(std::string_view text) {
  if (text.size() <= kShownTokenLength) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kShownTokenLength)) + "...\" (" + std::to_string(text.size()) +
         " characters)";
}

bool parseFreeNumber(std::string_view token, double& value) {
  return parseAs(token, value) == Parsed::kOk;
}

FreeFormatReader::FreeFormatReader(std::istream& in, std::string sourceName)
    : in_(in), sourceName_(std::move(sourceName)) {}

// std::getline with a bound.
bool readBoundedLine(std::istream& in, std::string& line, const std::string& source, long long lineNumber) {
  line.clear();
  std::streambuf* buffer = in.good() ? in.rdbuf() : nullptr;
  if (buffer == nullptr) {
    in.setstate(std::ios::failbit);
    return false;
  }
  using Traits = std::streambuf::traits_type;
  bool any = false;
  for (;;) {
    const Traits::int_type c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      if (!any) return false;
      break;
    }
    any = true;
    if (Traits::to_char_type(c) == '\n') break;
    if (line.size() == kLongestLineBytes) {
      throw RunError(source + ": line " + std::to_string(lineNumber) + " is longer than " +
                     std::to_string(kLongestLineBytes) + " bytes; not a text input of this program");
    }
    line += Traits::to_char_type(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool FreeFormatReader::nextLine(std::string& line) {
  if (!readBoundedLine(in_, line, sourceName_, linesRead_ + 1)) return false;
  ++linesRead_;
  if (echo_) echo_(line);
  return true;
}

void FreeFormatReader::read(std::initializer_list<ReadField> fields) {
  std::string line;
  if (fields.size() == 0) {
    if (!nextLine(line)) throw RunError(sourceName_ + ": end of input");
    return;
  }
  const ReadField* field = fields.begin();
  // True right after a value: the next comma is that value's separator, not a null value.
  bool afterValue = false;
  // Where the last value of the line began, when it was a number.
  std::size_t numberStart = std::string::npos;
  std::size_t pos = 0;
  while (field != fields.end()) {
    if (!nextLine(line)) {
      throw RunError(sourceName_ + ": end of input while reading " + std::string(field->name));
    }
    pos = 0;
    numberStart = std::string::npos;
    while (field != fields.end()) {
      while (pos < line.size() && isBlank(line[pos])) ++pos;
      if (pos >= line.size()) break;
      const char c = line[pos];
      if (c == '/') return;
      if (c == ',') {
        ++pos;
        if (afterValue) {
          afterValue = false;
        } else {
          ++field;  // null value: the field keeps its content
        }
        continue;
      }
      bool quoted = false;
      const std::size_t start = pos;
      const std::string_view item = takeItem(line, pos, quoted);
      store(*field, item, quoted, sourceName_);
      numberStart = quoted || field->kind == ReadField::Kind::kLetter ? std::string::npos : start;
      ++field;
      afterValue = true;
    }
  }
  if (numberStart != std::string::npos) noteDecimalComma(line, numberStart, pos);
}

// The rest of the line is dropped by design; a comma glued between the number and a digit
// is what a decimal comma looks like, and the number read is then not the one meant.
void FreeFormatReader::noteDecimalComma(const std::string& line, std::size_t valueStart,
                                        std::size_t valueEnd) const {
  if (!note_ || valueEnd + 1 >= line.size() || line[valueEnd] != ',' || !isDigit(line[valueEnd + 1])) return;
  std::size_t wordEnd = valueEnd + 1;
  while (wordEnd < line.size() && !endsWord(line[wordEnd])) ++wordEnd;
  const std::string_view value(line.data() + valueStart, valueEnd - valueStart);
  const std::string_view word(line.data() + valueStart, wordEnd - valueStart);
  note_(sourceName_ + " line " + std::to_string(linesRead_) + ": read " + (value.size() <= kShownTokenLength ? std::string(value) : quotedForMessage(value)) + " from " +
        quotedForMessage(word) + "; a decimal comma?");
}

void FreeFormatReader::skipLine(std::string_view purpose) {
  std::string line;
  if (!nextLine(line)) {
    throw RunError(sourceName_ + ": end of input while waiting for " + std::string(purpose));
  }
}

bool FreeFormatReader::skipLineIfAny() {
  std::string line;
  return nextLine(line);
}

void FreeFormatReader::rewind() {
  linesRead_ = 0;
  in_.clear();
  in_.seekg(0);
}

}  // namespace korv
