// SPDX-License-Identifier: MIT
// Test helpers shared by the unit tests: checking that an operation fails
// with one exception type and one exact message, and a text's CR LF twin.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

namespace kesp {

/// `text` with every LF line break written as CR LF.
inline std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// Fails the test unless run() throws an ExceptionType whose getMessage() is
/// exactly `message`; another exception type, or none, is a failure too.
template <class ExceptionType, class Run>
void expectThrowMessage(Run&& run, std::string_view message) {
  try {
    run();
  } catch (const ExceptionType& e) {
    EXPECT_EQ(std::string(e.getMessage()), std::string(message));
    return;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "expected " << typeid(ExceptionType).name() << " (\"" << message
                  << "\"), caught " << typeid(e).name() << ": " << e.what();
    return;
  } catch (...) {
    ADD_FAILURE() << "expected " << typeid(ExceptionType).name() << " (\"" << message
                  << "\"), caught a non-standard exception";
    return;
  }
  ADD_FAILURE() << "expected " << typeid(ExceptionType).name() << " (\"" << message
                << "\"), nothing was thrown";
}

}  // namespace kesp

/// EXPECT_THROW_MSG(statement, ExceptionType, message): the statement throws
/// an ExceptionType whose getMessage() equals message exactly.
#define EXPECT_THROW_MSG(statement, ExceptionType, message)                               \
  do {                                                                                     \
    SCOPED_TRACE("EXPECT_THROW_MSG(" #statement ")");                                      \
    ::kesp::expectThrowMessage<ExceptionType>([&]() { statement; }, (message));            \
  } while (false)
