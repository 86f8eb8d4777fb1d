// SPDX-License-Identifier: MIT
#include "workloads.h"

#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace kesp::bench {
namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Each call moves the state on by one fixed step, wrapping modulo 2^64, which is well defined
  // for unsigned types. The shifts and multiplications work on a copy, so they shape the result
  // without touching the sequence of states. A change to any constant changes the bytes of every
  // workload drawn from this class.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1, so n must not be zero. The remainder favours small values very slightly,
  // which does not matter for sizes this far below 2^64.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// The length of each table is the modulus in pick, so adding or removing a name changes the
// choices in all the records and not just in some. The names hold no quotes, ampersands or angle
// brackets, which lets the YAML and XML builders insert them without escaping.
constexpr const char* kFirst[] = {"Alice", "Bob",    "Carol", "Dave",  "Erin",  "Frank",
                                  "Grace", "Heidi",  "Ivan",  "Judy",  "Mallory", "Niaj",
                                  "Olivia", "Peggy", "Rupert", "Sybil"};
constexpr const char* kLast[] = {"Johnson", "Smith", "Lee",   "Garcia", "Miller", "Davis",
                                 "Brown",   "Wilson", "Moore", "Taylor", "Clark",  "Young"};
constexpr const char* kCity[] = {"Springfield", "Riverside", "Fairview", "Georgetown",
                                 "Salem",       "Madison",   "Clinton",  "Arlington"};

// N is deduced from the array, so the index stays in range when a table changes its length.
template <class T, std::size_t N>
const T& pick(Random& r, const T (&values)[N]) {
  return values[r.below(N)];
}

// Filled by position in forEachRecord, so the order of the members must match the order of the
// values there.
struct Record {
  std::uint64_t id;
  std::string first, last, city;
  std::uint64_t score;
  bool quoted;
};

// The seed is fixed and the generator is local, so every walk starts afresh and gives the same
// records; a shorter walk gives the first records of a longer one. The record passed to visit
// lasts for that call only.
template <class Visit>
void forEachRecord(std::size_t count, Visit&& visit) {
  Random r(20240601);
  for (std::size_t i = 0; i < count; ++i) {
    // A braced list is evaluated from left to right, so the draws come in a fixed order: first
    // name, last name, city, score, quoting. As arguments in parentheses they could be evaluated
    // in another order, and different compilers could then write different files.
    Record rec{100000 + i, pick(r, kFirst), pick(r, kLast), pick(r, kCity), r.below(100000),
               r.below(8) == 0};
    visit(rec);
  }
}

// Changes the ASCII letters only and does not look at the locale, so the output is the same on
// every machine.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::string recordsYaml(std::size_t count) {
  std::string out;
  out.reserve(count * 100);
  forEachRecord(count, [&](const Record& rec) {
    const std::string id = std::to_string(rec.id);
    const std::string name = rec.first + " " + rec.last;
    // The first key follows "- " and so starts in column two; the other keys are indented by two
    // spaces to fall into the same hash.
    out += "- id: " + id + "\n";
    // Both forms stand for the same name; the quoted one makes the loader strip quotes on about
    // one record in eight.
    out += rec.quoted ? "  name: '" + name + "'\n" : "  name: " + name + "\n";
    out += "  email: " + lower(rec.first) + "." + lower(rec.last) + "@example.com\n";
    out += "  city: " + rec.city + "\n";
    out += "  score: " + std::to_string(rec.score) + "\n";
  });
  return out;
}

std::string recordsXml(std::size_t count) {
  std::string out = "<?xml version=\"1.0\"?>\n<records>\n";
  out.reserve(count * 140);
  // The quoted flag is drawn here as well but has no counterpart in XML. Leaving its draw out for
  // XML would shift every later record away from the YAML ones.
  forEachRecord(count, [&](const Record& rec) {
    const std::string id = std::to_string(rec.id);
    out += "<r><id>" + id + "</id><name>" + rec.first + " " + rec.last + "</name><email>" +
           lower(rec.first) + "." + lower(rec.last) + "@example.com</email><city>" +
           rec.city + "</city><score>" + std::to_string(rec.score) + "</score></r>\n";
  });
  out += "</records>\n";
  return out;
}

std::string wideYaml(std::size_t count) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  Random r(77);
  // A Fisher-Yates shuffle: position i - 1 is swapped with one of the positions 0 to i - 1, itself
  // included. It only reorders the numbers, so the keys stay distinct. It ends at i = 1, and a
  // count of 0 or 1 draws nothing.
  for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[r.below(i)]);
  std::string out;
  out.reserve(count * 30);
  for (std::size_t k : order) {
    // With k = 5 the entry is "field_1000005: value 1000005", 29 bytes with its line end, hence
    // the 30 reserved for each. The offset keeps the keys at equal length for k below 9000000.
    const std::string n = std::to_string(1000000 + k);
    out += "field_" + n + ": value " + n + "\n";
  }
  return out;
}

std::string deepIndentYaml(std::size_t levels) {
  std::string out;
  // The indentation adds 0 + 1 + ... + (levels - 1) spaces, and each line adds three bytes more,
  // or five for the last. Three levels need 3 + 4 + 7 = 14 bytes, and the formula reserves 3 * 10
  // / 2 = 15.
  out.reserve(levels * (levels + 7) / 2);
  for (std::size_t i = 0; i < levels; ++i) {
    out.append(i, ' ');
    out += i + 1 == levels ? "k: v\n" : "k:\n";
  }
  return out;
}

std::string deepXml(std::size_t levels) {
  std::string out = "<?xml version=\"1.0\"?>\n";
  // A level takes three bytes to open and four to close; the 2 is for "v" and the line end. The
  // levels touch each other without any white space, which deepXsl relies on. At least one level
  // is needed for the value to have an element around it.
  out.reserve(out.size() + levels * 7 + 2);
  for (std::size_t i = 0; i < levels; ++i) out += "<k>";
  out += "v";
  for (std::size_t i = 0; i < levels; ++i) out += "</k>";
  out += "\n";
  return out;
}

// Two levels give "k: k: v". Zero levels give the bare scalar "v".
std::string deepCompactYaml(std::size_t levels) {
  std::string out;
  out.reserve(levels * 3 + 2);
  for (std::size_t i = 0; i < levels; ++i) out += "k: ";
  out += "v\n";
  return out;
}

// The record's hash walk enters float mode in its head; the walk of the
// record then ends the line when it restores line mode.
std::string linesKes() {
  return "--- !KESP\n"
         "kes-list:\n"
         "  kes-item:\n"
         "    kes-hash:\n"
         "      kes-head:\n"
         "        @kes-float:\n"
         "      kes-item:\n"
         "        - @kes-value:\n"
         "        - ';'\n";
}

std::string codeKes() {
  return "--- !KESP\n"
         "field:\n"
         "  @print:\n"
         "    msg: @kes-value\n"
         "kes-list:\n"
         "  kes-item:\n"
         "    kes-hash:\n"
         "      kes-head:\n"
         "        @kes-float:\n"
         "      kes-item:\n"
         "        - @field:\n"
         "        - ';'\n";
}

// Both kinds of root are covered: the records are a list and the wide document is a hash, so the
// one baseline serves either.
std::string skipKes() {
  return "--- !KESP\n"
         "kes-list:\n"
         "  @kes-skip:\n"
         "kes-hash:\n"
         "  @kes-skip:\n";
}

namespace {

// In a shuffled order of their own: keys written in order would make the
// table's trees long chains, a different (and slower) case.
std::string wideTemplates(std::string out, std::size_t count) {
  out.reserve(out.size() + count * 60);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Another seed than in wideYaml: for equal counts the keys are the same but their order differs,
  // so the source does not run through the templates in step.
  Random r(78);
  for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[r.below(i)]);
  for (std::size_t k : order) {
    out += "  field_" + std::to_string(1000000 + k) + ":\n";
    // Odd and even keys have different templates, so using the wrong one shows in the output: key
    // 1 gives "field_1000001 = value 1000001", while key 0 gives "value 1000000 <- field_1000000".
    out += k % 2 ? "    - @kes-key:\n    - ' = '\n    - @kes-value:\n"
                 : "    - @kes-value:\n    - ' <- '\n    - @kes-key:\n";
  }
  return out;
}

}  // namespace

std::string wideKes(std::size_t count) { return wideTemplates("--- !KESP\nkes-hash:\n", count); }

// The skip ends up alone under kes-hash, and all templates hang from "unused". The loader still
// has to read as many of them as in wideKes, so the difference between the two runs is the cost of
// walking and writing.
std::string wideSkipKes(std::size_t count) {
  return wideTemplates("--- !KESP\nkes-hash:\n  @kes-skip:\nunused:\n", count);
}

std::string linesXsl() {
  // The ";" stands after the inner value, so each value is followed by one, the last included.
  // XSLT drops text in a stylesheet that is only white space, so the line end has to come from an
  // xsl:text element.
  return "<?xml version=\"1.0\"?>\n"
         "<xsl:stylesheet version=\"1.0\" "
         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
         "<xsl:output method=\"text\"/>\n"
         "<xsl:template match=\"/records\">\n"
         "<xsl:for-each select=\"r\">"
         "<xsl:for-each select=\"*\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
         "<xsl:text>&#10;</xsl:text></xsl:for-each>\n"
         "</xsl:template>\n"
         "</xsl:stylesheet>\n";
}

// Every hash below the root takes the default, which walks its entries in
// turn; the scalar at the bottom writes its value.
std::string deepKes() {
  return "--- !KESP\n"
         "kes-any-hash:\n"
         "  kes-item:\n"
         "    kes-scalar:\n"
         "      @kes-value:\n";
}

std::string deepXsl() {
  // The text template writes a line for each text node it meets. deepXml puts no white space
  // between its elements, so "v" is the only such node and the output is one line.
  return "<?xml version=\"1.0\"?>\n"
         "<xsl:stylesheet version=\"1.0\" "
         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
         "<xsl:output method=\"text\"/>\n"
         "<xsl:template match=\"k\"><xsl:apply-templates/></xsl:template>\n"
         "<xsl:template match=\"text()\"><xsl:value-of select=\".\"/>"
         "<xsl:text>&#10;</xsl:text></xsl:template>\n"
         "</xsl:stylesheet>\n";
}

// The number is printed before the test, so the last one appears too: with n = 3 the calls have n
// at 1, 2 and 3, and the third does not recurse. The test is for equality and the count starts at
// 1, so n must be at least 1 for the program to end. The "then" is a sequence; runawayThenHashVolp
// shows what a hash does in its place.
std::string countVolp(std::size_t n) {
  return "--- !VOLP\n"
         "main:\n"
         "  @count:\n"
         "    n: 1\n"
         "count:\n"
         "  - @print:\n"
         "      msg: @n\n"
         "  - @if:\n"
         "      cond:\n"
         "        @nequal:\n"
         "          lhs: @n\n"
         "          rhs: " +
         std::to_string(n) +
         "\n"
         "      then:\n"
         "        - @count:\n"
         "            n:\n"
         "              @add:\n"
         "                lhs: @n\n"
         "                rhs: 1\n";
}

// A call with d at 0 stops, and any other makes two calls with d - 1, one after the other. For
// depth 2 that is one call with d at 2, two with 1 and four with 0, while at most three are open
// at once. As d only goes down and is tested for equality with 0, it must not start below 0.
std::string treeVolp(std::size_t depth) {
  return "--- !VOLP\n"
         "main:\n"
         "  - @tree:\n"
         "      d: " +
         std::to_string(depth) +
         "\n"
         "  - @print:\n"
         "      msg: done\n"
         "tree:\n"
         "  @if:\n"
         "    cond:\n"
         "      @nequal:\n"
         "        lhs: @d\n"
         "        rhs: 0\n"
         "    then:\n"
         "      - @tree:\n"
         "          d:\n"
         "            @add:\n"
         "              lhs: @d\n"
         "              rhs: -1\n"
         "      - @tree:\n"
         "          d:\n"
         "            @add:\n"
         "              lhs: @d\n"
         "              rhs: -1\n";
}

// The limit is raised before the first call, since Python's usual one is far below the larger
// counts. The 100 on top leaves room for frames other than those of count.
std::string countPython() {
  return "import sys\n"
         "\n"
         "def count(n, last):\n"
         "    print(n)\n"
         "    if n != last:\n"
         "        count(n + 1, last)\n"
         "\n"
         "last = int(sys.argv[1])\n"
         "sys.setrecursionlimit(last + 100)\n"
         "count(1, last)\n";
}

std::string countTcl() {
  return "proc count {n last} {\n"
         "    puts $n\n"
         "    if {$n != $last} { count [expr {$n + 1}] $last }\n"
         "}\n"
         "set last [lindex $argv 0]\n"
         "interp recursionlimit {} [expr {$last + 100}]\n"
         "count 1 $last\n";
}

// Perl warns about deep recursion once a sub is about a hundred calls deep; the first line turns
// that off so that the warning does not mix with the run.
std::string countPerl() {
  return "no warnings 'recursion';\n"
         "sub count {\n"
         "    my ($n, $last) = @_;\n"
         "    print \"$n\\n\";\n"
         "    count($n + 1, $last) if $n != $last;\n"
         "}\n"
         "count(1, $ARGV[0]);\n";
}

// Without "return" before the inner call Lua must come back to this frame, so the frame is kept.
// With it the call would reuse the frame and the memory would stay flat.
std::string countLua() {
  return "local function count(n, last)\n"
         "  print(n)\n"
         "  if n ~= last then count(n + 1, last) end\n"
         "end\n"
         "count(1, tonumber(arg[1]))\n";
}

std::string runawayCallVolp() { return "--- !VOLP\nmain:\n  @loop: x\nloop:\n  @loop: x\n"; }

// This is countVolp(100) except that the "then" is a hash and not a sequence. Its call is
// evaluated while the arguments of if are still being bound, so the comparison with 100 does not
// get to stop the recursion.
std::string runawayThenHashVolp() {
  return "--- !VOLP\n"
         "main:\n"
         "  @count:\n"
         "    n: 1\n"
         "count:\n"
         "  - @print:\n"
         "      msg: @n\n"
         "  - @if:\n"
         "      cond:\n"
         "        @nequal:\n"
         "          lhs: @n\n"
         "          rhs: 100\n"
         "      then:\n"
         "        @count:\n"
         "          n:\n"
         "            @add:\n"
         "              lhs: @n\n"
         "              rhs: 1\n";
}

// The call sits four sequences deep, so each turn of the recursion passes through all four before
// it reaches loop again.
std::string runawayNestedVolp() {
  return "--- !VOLP\nmain:\n  @loop: x\nloop:\n  -\n    -\n      -\n        - @loop: x\n";
}

std::string smallYaml() {
  return "name: kesp\n"
         "tools:\n"
         "  - cmake\n"
         "  - ninja\n"
         "  - ctest\n";
}

// The templates are chosen by the keys of smallYaml, "name" and "tools", so a key renamed there
// must be renamed here as well.
std::string smallKes() {
  return "--- !KESP\n"
         "kes-head: '# Tools'\n"
         "kes-hash:\n"
         "  name:\n"
         "    - 'project: '\n"
         "    - @kes-value:\n"
         "  tools:\n"
         "    kes-list:\n"
         "      kes-item:\n"
         "        - '- '\n"
         "        - @kes-value:\n";
}

}  // namespace kesp::bench

namespace kesp::bench {

// Every entry is a hash of its own with one key, such as "- field_1000000: value 0". For equal
// counts the keys are those of manyKeysKes, so each hash matches exactly one template. A walk that
// went through all templates for each hash would take count * count steps.
std::string manyKeysSourceYaml(std::size_t count) {
  std::string out;
  out.reserve(count * 30);
  for (std::size_t i = 0; i < count; ++i) {
    out += "- field_" + std::to_string(1000000 + i) + ": value " + std::to_string(i) + "\n";
  }
  return out;
}

std::string manyKeysKes(std::size_t count) {
  std::string out = "--- !KESP\nkes-list:\n  kes-item:\n    kes-hash:\n";
  out.reserve(count * 70);
  for (std::size_t i = 0; i < count; ++i) {
    out += "      field_" + std::to_string(1000000 + i) + ":\n";
    out += "        - @kes-key:\n        - ' = '\n        - @kes-value:\n";
  }
  return out;
}

// The text grows with count, but the definitions met at run time would grow with its square: for
// 1000, a thousand calls of a body with a thousand methods. Each call prints its own i, so the
// output shows that all of them ran, and in order.
std::string wideBodyVolp(std::size_t count) {
  std::string out = "--- !VOLP\nmain:\n";
  out.reserve(count * 30);
  for (std::size_t i = 0; i < count; ++i) {
    out += "  - @wide:\n      i: " + std::to_string(i) + "\n";
  }
  out += "wide:\n";
  for (std::size_t i = 0; i < count; ++i) {
    out += "  m_" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  }
  out += "  @print:\n    msg: @i\n";
  return out;
}

// Each say method prints its own number, so the output tells which "@" key was taken. Looking at
// all keys on every call would cost count * count steps, though the text itself grows only with
// count.
std::string manyCallsVolp(std::size_t count) {
  std::string out = "--- !VOLP\nmain:\n";
  out.reserve(count * 60);
  for (std::size_t i = 0; i < count; ++i) out += "  - @calls:\n";
  out += "calls:\n";
  for (std::size_t i = 0; i < count; ++i) out += "  @say_" + std::to_string(i) + ":\n";
  for (std::size_t i = 0; i < count; ++i) {
    out += "say_" + std::to_string(i) + ":\n  @print:\n    msg: " + std::to_string(i) + "\n";
  }
  return out;
}

namespace {

// A method `name` that defines `methods` methods of its own and calls
// `next` with n + 1 until n reaches `depth`.
std::string turnMethod(const std::string& name, const std::string& next, std::size_t depth,
                       std::size_t methods) {
  std::string out = name + ":\n";
  for (std::size_t i = 0; i < methods; ++i) {
    // The method's own name is part of each inner name, so ping_0 and pong_0 differ, and each turn
    // brings in names that its caller did not define.
    out += "  " + name + "_" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  }
  out += "  @if:\n"
         "    cond:\n"
         "      @nequal:\n"
         "        lhs: @n\n"
         "        rhs: " + std::to_string(depth) + "\n"
         "    then:\n"
         "      - @" + next + ":\n"
         "          n:\n"
         "            @add:\n"
         "              lhs: @n\n"
         "              rhs: 1\n";
  return out;
}

}  // namespace

// Both methods test against the same depth, so it does not matter whose turn it is when n gets
// there: for depth 3 the calls are ping 1, pong 2 and ping 3. The final "done" is printed after
// the whole recursion has returned. The depth must be at least 1, where n starts.
std::string alternatingVolp(std::size_t depth, std::size_t methods) {
  std::string out = "--- !VOLP\n"
                    "main:\n"
                    "  - @ping:\n"
                    "      n: 1\n"
                    "  - @print:\n"
                    "      msg: done\n";
  out += turnMethod("ping", "pong", depth, methods);
  out += turnMethod("pong", "ping", depth, methods);
  return out;
}

// The recursion comes before the second if, so that test runs on the way back up. For depth 3, n
// reaches 3, the first if is skipped and the second one calls burst; the calls with n at 2 and 1
// then find their own test false. The burst thus runs once, with the full recursion still open
// beneath it.
std::string burstVolp(std::size_t depth, std::size_t burst) {
  std::string out = "--- !VOLP\n"
                    "main:\n"
                    "  - @down:\n"
                    "      n: 1\n"
                    "  - @print:\n"
                    "      msg: done\n"
                    "down:\n"
                    "  - @if:\n"
                    "      cond:\n"
                    "        @nequal:\n"
                    "          lhs: @n\n"
                    "          rhs: " + std::to_string(depth) + "\n"
                    "      then:\n"
                    "        - @down:\n"
                    "            n:\n"
                    "              @add:\n"
                    "                lhs: @n\n"
                    "                rhs: 1\n"
                    // n equals depth exactly when "n differs from depth" is not "1".
                    "  - @if:\n"
                    "      cond:\n"
                    "        @nequal:\n"
                    "          lhs:\n"
                    "            @nequal:\n"
                    "              lhs: @n\n"
                    "              rhs: " + std::to_string(depth) + "\n"
                    "          rhs: 1\n"
                    "      then:\n"
                    "        - @burst:\n"
                    "burst:\n";
  // The print below is the last call of the burst, so one fewer leaf is written: a burst of 4 has
  // three leaves and the print. Comparing i + 1 avoids burst - 1, which would wrap to a huge
  // number for 0.
  for (std::size_t i = 0; i + 1 < burst; ++i) out += "  - @leaf:\n";
  out += "  - @print:\n      msg: burst\n";
  // The leaf compares two constants and prints nothing, so the calls cost little beyond being
  // made, and "burst" is the one line they add to the output.
  out += "leaf:\n  @nequal:\n    lhs: 1\n    rhs: 2\n";
  return out;
}

// Nests one-key hashes around a single scalar, so the scalar template of burstKes runs once, at
// the full depth.
std::string nestedSourceYaml(std::size_t depth) {
  std::string out;
  out.reserve(depth * 3 + 2);
  for (std::size_t i = 0; i < depth; ++i) out += "k: ";
  out += "v\n";
  return out;
}

std::string burstKes(std::size_t burst) {
  std::string out = "--- !KESP\n"
                    "leaf:\n  @nequal:\n    lhs: 1\n    rhs: 2\n"
                    "kes-any-hash:\n"
                    "  kes-item:\n"
                    "    kes-scalar:\n";
  out.reserve(out.size() + burst * 16 + 16);
  // The calls stand in the scalar's template, before its value is written, so they run at the
  // bottom of the source. A burst of 0 leaves just the value.
  for (std::size_t i = 0; i < burst; ++i) out += "      - @leaf:\n";
  out += "      - @kes-value:\n";
  return out;
}

}  // namespace kesp::bench
