// Compares a run's text output with its recorded text record by record and field by field,
// so that a difference can be named by its line and its word.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv::testing {

// The first place where a found text differs from the expected one. Records are the lines of
// the text and fields the words of a record between blanks, both counted from 1. The fields are
// compared as text, numbers too: the program's arithmetic and layouts are fixed, so a recorded
// number is reproduced to its last digit.
struct GoldenDifference {
  std::size_t record = 0;
  std::size_t field = 0;  // 0: the fields agree but the blanks or the line end do not
  std::string expected;   // the expected field; with field 0 the whole expected record
  std::string found;
};

// What stands in a difference for a field or record that one side does not have.
inline constexpr std::string_view kEndOfRecord = "<end of record>";
inline constexpr std::string_view kEndOfFile = "<end of file>";
inline constexpr std::string_view kEmptyRecord = "<empty record>";

// The lines of a text, without their newlines; a final newline does not begin another record.
inline std::vector<std::string_view> splitRecords(std::string_view text) {
  std::vector<std::string_view> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    records.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return records;
}

// The words of a record: the runs of characters between blanks, tabs and carriage returns.
inline std::vector<std::string_view> splitFields(std::string_view record) {
  constexpr std::string_view kBlanks = " \t\r\f\v";
  std::vector<std::string_view> fields;
  for (std::size_t begin = record.find_first_not_of(kBlanks); begin != std::string_view::npos;) {
    const std::size_t end = std::min(record.find_first_of(kBlanks, begin), record.size());
    fields.push_back(record.substr(begin, end - begin));
    begin = record.find_first_not_of(kBlanks, end);
  }
  return fields;
}

namespace golden_detail {

inline std::string firstFieldOf(std::string_view record) {
  const std::vector<std::string_view> fields = splitFields(record);
  return std::string(fields.empty() ? kEmptyRecord : fields.front());
}

inline std::optional<GoldenDifference> compareRecord(std::size_t number, std::string_view expected,
                                                     std::string_view found) {
  const std::vector<std::string_view> want = splitFields(expected);
  const std::vector<std::string_view> got = splitFields(found);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string_view w = i < want.size() ? want[i] : kEndOfRecord;
    const std::string_view g = i < got.size() ? got[i] : kEndOfRecord;
    if (i >= want.size() || i >= got.size() || w != g) {
      return GoldenDifference{number, i + 1, std::string(w), std::string(g)};
    }
  }
  // The fixed layouts place every field in its columns: the blanks count as well.
  if (expected != found) return GoldenDifference{number, 0, std::string(expected), std::string(found)};
  return std::nullopt;
}

}  // namespace golden_detail

// Walks the records in order and reports the first one that differs: in its first differing
// field, or, when every field agrees, in its blanks. A text that ends early or goes on is
// reported at the first record that one side lacks; a missing or extra final newline at the
// last record.
inline std::optional<GoldenDifference> firstDifference(std::string_view expected, std::string_view found) {
  const std::vector<std::string_view> want = splitRecords(expected);
  const std::vector<std::string_view> got = splitRecords(found);
  const std::size_t common = std::min(want.size(), got.size());
  for (std::size_t r = 0; r < common; ++r) {
    if (auto difference = golden_detail::compareRecord(r + 1, want[r], got[r])) return difference;
  }
  if (want.size() > common) {
    return GoldenDifference{common + 1, 1, golden_detail::firstFieldOf(want[common]), std::string(kEndOfFile)};
  }
  if (got.size() > common) {
    return GoldenDifference{common + 1, 1, std::string(kEndOfFile), golden_detail::firstFieldOf(got[common])};
  }
  if (expected != found) {  // the same records: only the newline after the last one differs
    const auto lastRecord = [](std::string_view text) {
      return std::string(text.substr(text.rfind('\n', text.size() - 2) + 1));
    };
    return GoldenDifference{common, 0, lastRecord(expected), lastRecord(found)};
  }
  return std::nullopt;
}

// A text as it is shown in a message: in quotes, with tabs, carriage returns and newlines
// spelt out so that a difference in blanks can be seen.
inline std::string shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

// One line naming the place of a difference and both sides, e.g.
// `record 12, field 3: expected "1.2345" found "1.2346"`.
inline std::string describe(const GoldenDifference& d) {
  if (d.field == 0) {
    return "record " + std::to_string(d.record) + ": the fields agree but the blanks or the line end differ: expected " +
           shown(d.expected) + " found " + shown(d.found);
  }
  const auto side = [](const std::string& token) {
    return token == kEndOfRecord || token == kEndOfFile || token == kEmptyRecord ? token : shown(token);
  };
  return "record " + std::to_string(d.record) + ", field " + std::to_string(d.field) + ": expected " +
         side(d.expected) + " found " + side(d.found);
}

}  // namespace korv::testing
