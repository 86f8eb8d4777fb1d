// SPDX-License-Identifier: MIT
// Fields: the pieces of reading and writing that are not templates.
#include "yaml/fields.h"

#include <algorithm>
#include <charconv>

#include "yaml/scalar.h"

namespace kesp::yaml {
namespace detail {

namespace {

[[noreturn]] void failNotA(const Node& node, std::string_view type, unsigned bits) {
  std::string what = "'";
  what += node.as<std::string>();
  what += "' is not ";
  what += type;
  what += std::to_string(bits);
  node.fail(what);
}

}  // namespace

// Through the widest conversion, so that every field type gets its checks and
// a message naming its own width.
std::int64_t readSigned(const Node& node, std::int64_t min, std::int64_t max, unsigned bits) {
  try {
    const std::int64_t value = node.as<std::int64_t>();
    if (value >= min && value <= max) return value;
  } catch (const DataError&) {
    if (!node.isScalar()) throw;
  }
  failNotA(node, "an int", bits);
}

std::uint64_t readUnsigned(const Node& node, std::uint64_t max, unsigned bits) {
  try {
    const std::uint64_t value = node.as<std::uint64_t>();
    if (value <= max) return value;
  } catch (const DataError&) {
    if (!node.isScalar()) throw;
  }
  failNotA(node, "a uint", bits);
}

// Bare only for texts that the reader takes back as they are: letters,
// digits and a few marks that start no syntax of their own.
std::string scalarText(std::string_view value) {
  auto safe = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '/' || c == '@' || c == '+' || c == '-';
  };
  const bool bare =
      !value.empty() && value.front() != '-' && std::all_of(value.begin(), value.end(), safe);
  return bare ? std::string(value) : quoteScalar(value);
}

std::string doubleText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace detail

namespace {

std::string linesOf(const std::vector<DataError>& problems) {
  std::string text;
  for (const DataError& problem : problems) {
    if (!text.empty()) text += '\n';
    text += problem.getMessage();
  }
  return text;
}

}  // namespace

FieldsError::FieldsError(std::vector<DataError> problems)
    : DataError(linesOf(problems), problems.empty() ? std::string("/") : problems.front().path(),
                problems.empty() ? std::nullopt : problems.front().position()),
      problems_(std::move(problems)) {}

Fields::Fields(const Node& hash, ReadOptions options, std::vector<DataError>* report)
    : hash_(hash), options_(options) {
  if (report) report_ = report;
  if (!hash.isHash() && !isEmptyScalar(hash))
    hash.fail("expected a hash, found a " + std::string(hash.kindName()));
}

Node Fields::take(std::string_view name) {
  const Node node = hash_.find(name);
  if (node) taken_.push_back(name);
  return node;
}

// Reported at finish, after the unknown keys: a misspelled key makes its
// field missing too, and the unknown key is the more useful report.
void Fields::missing(std::string_view name) {
  if (options_.strict) missing_.emplace_back(name);
}

void Fields::throwNoName(std::string_view name) const {
  throw Error("field '" + std::string(name) + "': the enum's value has no name in its table");
}

void Fields::finish() {
  if (!options_.strict) return;
  if (hash_.isHash())
    for (auto [key, value] : hash_.entries())
      if (std::find(taken_.begin(), taken_.end(), key) == taken_.end())
        report_->push_back(value.error("unknown key '" + std::string(key) + "'"));
  for (const std::string& name : missing_) report_->push_back(hash_.error("no key '" + name + "'"));
  missing_.clear();
  if (report_ == &problems_ && !problems_.empty()) throw FieldsError(std::move(problems_));
}

}  // namespace kesp::yaml
