// The free-format (list-directed) read that serves the keyboard, INPUT.DAT and the table files.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <istream>
#include <string>
#include <string_view>

namespace korv {

inline constexpr std::size_t kLongestLineBytes = std::size_t{1} << 20;  // [bytes] 1 MiB

// One field of a read: where the value goes and how it is named in error messages.
struct ReadField {
  enum class Kind { kFloat, kDouble, kInt, kLetter };
  Kind kind;
  void* target;
  std::string_view name;
};

inline ReadField field(float& v, std::string_view name) { return {ReadField::Kind::kFloat, &v, name}; }
inline ReadField field(double& v, std::string_view name) { return {ReadField::Kind::kDouble, &v, name}; }
inline ReadField field(int& v, std::string_view name) { return {ReadField::Kind::kInt, &v, name}; }
inline ReadField field(char& v, std::string_view name) { return {ReadField::Kind::kLetter, &v, name}; }

// Reads lines from a stream the way the program's list-directed reads take them:
// - a read starts at the beginning of the next unread line;
// - values are separated by blanks, a comma (blanks around it allowed) or line ends;
//   empty lines and leading blanks are skipped;
// - once the read has its values the rest of its last line is dropped;
// - numbers with or without a decimal point, exponent letter E or D (1.2D1), either case;
// - a letter field takes the first character of a word, written plainly or between
//   apostrophes or quotation marks; a word ends at a blank, comma, slash or line end;
// - two commas in a row, or a comma before any value, leave that field unchanged;
// - a slash ends the read at once, leaving the remaining fields unchanged.
// A word that is not a number where a number is wanted, a number that is not finite in
// the field's precision, or the end of the input before the read has its values, throws
// RunError naming the source, the field and the text found. A line longer than
// kLongestLineBytes throws RunError naming the source and the line: no text input of the
// run has lines near that long, and the limit bounds what a stray file (a device, a
// binary) can make the reader hold.
// Parses one free-format number token (optional sign, digits with or without a decimal
// point, exponent letter E or D in either case). Returns false when the token is not a
// number or not finite in double precision.
bool parseFreeNumber(std::string_view token, double& value);

// Takes the next line of `in` into `line` (without its line end; a carriage return before
// it is dropped); false at the end of the input. A line longer than kLongestLineBytes throws
// RunError naming `source` and the line `lineNumber`: the line is taken byte by byte, so a
// line without end is refused once it passes the bound instead of filling the memory.
bool readBoundedLine(std::istream& in, std::string& line, const std::string& source, long long lineNumber);

// `text` in double quotes as a message shows it: a long text cut to its beginning, with its
// length ("\"abc...\" (104857600 characters)"), so that the message stays one readable line.
std::string quotedForMessage(std::string_view text);

class FreeFormatReader {
 public:
  FreeFormatReader(std::istream& in, std::string sourceName);

  void read(std::initializer_list<ReadField> fields);

  // Reads one whole line and ignores its content (the pause); throws at end of input.
  void skipLine(std::string_view purpose);
  // The same, but false at the end of the input instead of throwing.
  bool skipLineIfAny();

  // Starts again at the first line (the range table is rewound after loading).
  void rewind();

  // Called with every line taken from the stream (the console shows typed answers).
  void setEcho(std::function<void(const std::string&)> echo) { echo_ = std::move(echo); }

  // Called with a line for standard error when a read went through but its ignored rest
  // begins with a comma right after the last number and a digit right after the comma
  // ("5,49" read as 5): "SOURCE line N: read 5 from "5,49"; a decimal comma?".
  using Note = std::function<void(const std::string&)>;
  void setNote(Note note) { note_ = std::move(note); }
  const Note& note() const { return note_; }

  const std::string& sourceName() const { return sourceName_; }

 private:
  bool nextLine(std::string& line);
  void noteDecimalComma(const std::string& line, std::size_t valueStart, std::size_t valueEnd) const;

  std::istream& in_;
  std::string sourceName_;
  long long linesRead_ = 0;
  std::function<void(const std::string&)> echo_;
  std::function<void(const std::string&)> note_;
};

}  // namespace korv
