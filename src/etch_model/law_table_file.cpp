// Reading a law table: a CSV file with the header residual_range_um,V.
#include "etch_model/law_table_file.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "etch_model/law_table_curve.h"
#include "io/file_digest.h"
#include "io/free_format.h"
#include "io/input_file.h"
#include "model/printable_text.h"
#include "model/run_error.h"

namespace korv {
namespace {

// The trimming below strips only blanks, tabs and carriage returns, so a mark left in place would
// stick to the first column name and make the header check fail.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kRangeColumn = "residual_range_um";
constexpr const char* kRatioColumn = "V";
// Rows a table may hold: a calibration has a few dozen; the bound keeps a stray file small.
constexpr size_t kMostRows = 100000;
// Bytes a table file may hold (a hundred thousand rows of long numbers fit).
constexpr size_t kLargestFileBytes = size_t{16} << 20;

// Dropping the carriage return lets files with CRLF line ends read like the others. Blanks inside
// the text stay.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A trailing comma leaves getline nothing more to extract, so the empty last field is added by
// hand: "5," gives "5" and "", which is then reported as a missing value and not as a wrong field
// count.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(trimmed(f));
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

std::string shown(const std::string& text) { return printableText(quotedForMessage(text)); }

// The rows of the table as they are read, with the file's name and the line being read.
class TableReader {
 public:
  explicit TableReader(std::string name) : name_(std::move(name)) {}

  // Takes the first non-blank line as the header and each later non-blank one as a row; the checks
  // that need the whole table come after the loop.
  void read(std::istream& in) {
    std::string line;
    long long number = 0;
    bool headerSeen = false;
    // `number` counts the lines already read, so the one about to be read is `number + 1`.
    while (readBoundedLine(in, line, name_, number + 1)) {
      ++number;
      if (number == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
      // Skipped lines have already been counted, so messages keep the file's own line numbers.
      if (trimmed(line).empty()) continue;
      if (!headerSeen) {
        checkHeader(line, number);
        headerSeen = true;
        continue;
      }
      readRow(line, number);
    }
    // The loop also ends on a failed read; testing that first keeps it from being reported as an
    // empty or short table.
    if (in.bad()) throw RunError(name_ + ": the file cannot be read");
    if (!headerSeen) throw RunError(name_ + ": line 1: the file is empty (the header " + kLawTableHeader + " is missing)");
    if (residualRange_.size() < 2) {
      throw RunError(name_ + ": line " + std::to_string(number + 1) + ": at least two rows are needed after the header, " +
                     std::to_string(residualRange_.size()) + " found");
    }
    if (!risesAnywhere_) {
      throw RunError(name_ + ": column V: V is 1 at every row, so no track can form (the law must exceed 1 somewhere)");
    }
  }

  // Index k in both vectors is one row: readRow appends to the two together, after its last check.
  // tableOfText moves them out once read() has returned.
  std::vector<float> residualRange_, ratio_;

 private:
  std::string at(long long line, const char* column) const {
    return name_ + ": line " + std::to_string(line) + ", column " + column;
  }

  void checkHeader(const std::string& line, long long number) {
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() == 2 && fields[0] == kRangeColumn && fields[1] == kRatioColumn) return;
    throw RunError(name_ + ": line " + std::to_string(number) + ": the header is " + shown(trimmed(line)) +
                   ", not " + kLawTableHeader);
  }

  float number(const std::string& text, long long line, const char* column) const {
    double value = 0;
    if (text.empty()) throw RunError(at(line, column) + ": the value is missing");
    if (!parseFreeNumber(text, value)) throw RunError(at(line, column) + ": " + shown(text) + " is not a number");
    // Text such as 1e39 is finite in double but not in single precision, hence the test after
    // narrowing. The row checks then see the rounded value: 1.00000001 becomes exactly 1.
    const auto single = static_cast<float>(value);
    if (!std::isfinite(single)) {
      throw RunError(at(line, column) + ": " + shown(text) + " is beyond single precision");
    }
    return single;
  }

  void readRow(const std::string& line, long long number) {
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() != 2) {
      throw RunError(name_ + ": line " + std::to_string(number) + ": " + std::to_string(fields.size()) +
                     " fields, the header names 2 (" + kLawTableHeader + ")");
    }
    if (residualRange_.size() >= kMostRows) {
      throw RunError(name_ + ": line " + std::to_string(number) + ": more than " + std::to_string(kMostRows) + " rows");
    }
    // The parameter `number` hides the member function of that name, so `this->` is needed.
    const float y = this->number(fields[0], number, kRangeColumn);
    const float v = this->number(fields[1], number, kRatioColumn);
    if (y < 0) throw RunError(at(number, kRangeColumn) + ": " + shown(fields[0]) + " is below 0");
    // Equal ranges would make monotoneSlopes divide by a zero spacing, and the binary search in
    // lawTableValue relies on ascending rows. Two different texts can still be refused here when
    // they round to the same float, as 10 and 10.0000001 do.
    if (!residualRange_.empty() && !(y > residualRange_.back())) {
      throw RunError(at(number, kRangeColumn) + ": " + shown(fields[0]) +
                     " does not rise above the row before (the rows must rise strictly)");
    }
    if (v < 1) throw RunError(at(number, kRatioColumn) + ": " + shown(fields[1]) + " is below 1");
    if (v > kLargestTableRatio) {
      // The cast makes the limit print as 1000000, without decimals.
      throw RunError(at(number, kRatioColumn) + ": " + shown(fields[1]) + " is above " + std::to_string(static_cast<int>(kLargestTableRatio)));
    }
    if (v > 1) risesAnywhere_ = true;
    residualRange_.push_back(y);
    ratio_.push_back(v);
  }

  std::string name_;
  bool risesAnywhere_ = false;
};

// The digest covers the text as given, so an added blank line changes `sha256` while `rowsDigest`,
// taken from the parsed rows, stays the same.
LawTablePointer tableOfText(const std::string& name, const std::string& text) {
  TableReader reader(name);
  std::istringstream in(text);
  reader.read(in);
  return std::make_shared<const LawTable>(lawTableOf(std::move(reader.residualRange_), std::move(reader.ratio_),
                                                     name, sha256OfBytes(text, name)));
}

}  // namespace

LawTablePointer readLawTable(const std::filesystem::path& path, const std::string& shownName) {
  const std::string name = shownName.empty() ? path.string() : shownName;
  InputFile file(path);  // a regular file, opened without waiting (a FIFO or a device is refused)
  // Read once, at most kLargestFileBytes: the rows and the digest come from the same bytes.
  std::string text;
  std::vector<char> block(size_t{1} << 16);  // on the heap: a run may have a small stack
  // A short last block makes read() fail yet still delivers bytes, which gcount reveals: 70000
  // bytes arrive as 65536, then 4464, then 0, which ends the loop.
  while (file.stream().read(block.data(), static_cast<std::streamsize>(block.size())) || file.stream().gcount() > 0) {
    text.append(block.data(), static_cast<size_t>(file.stream().gcount()));
    // Tested after each block, so the text exceeds the limit by at most one block before the
    // refusal.
    if (text.size() > kLargestFileBytes) {
      throw RunError(name + ": the file is larger than " + std::to_string(kLargestFileBytes >> 20) +
                     " MiB, too large for a law table");
    }
  }
  // Reaching the end of the file also sets the fail bit, so only the bad bit tells a real read
  // error.
  if (file.stream().bad()) throw RunError(name + ": the file cannot be read");
  return tableOfText(name, text);
}

LawTablePointer lawTableFromText(const std::string& name, const std::string& text) { return tableOfText(name, text); }

bool namesLawTable(std::string_view law) { return law.starts_with(kLawTablePrefix); }

// `law` must already have passed namesLawTable: the prefix is cut off by length alone, without
// being compared.
LawTablePointer readLawTableOption(const std::string& option, const std::string& law,
                                   const std::filesystem::path& folder) {
  const std::string file = law.substr(kLawTablePrefix.size());
  if (file.empty()) throw RunError(option + ": \"" + law + "\" names no file (table:FILE)");
  // With folder "runs", "table:a.csv" opens runs/a.csv, while an absolute FILE ignores the folder.
  const std::filesystem::path path = folder.empty() || std::filesystem::path(file).is_absolute() ? std::filesystem::path(file)
                                                                                                : folder / file;
  return readLawTable(path, path.string());
}

}  // namespace korv
