/*
 * Holds two shared tables of test inputs, each built once on first call as a function-local static
 * and returned by reference, so every test that walks them sees the same entries in the same
 * order. The refused table pairs each text with the exact error string the Reader must report,
 * position included. The accepted table marks each text with whether the fast reader takes it.
 * Several accepted texts are long documents generated in a lambda before the table is assembled,
 * and nested() builds the deep lists used at and past the recursion limit.
 */
#pragma once

// The texts the readers are tried on: every refusal with the Reader's text and position, and texts
// that are read, with whether the fast reader takes them. The Reader's own tests check the texts
// and values; the agreement of every reader is checked on the same texts, whole and wrapped.

#include <string>
#include <vector>

namespace tarnwick::json {

// One text the Reader must refuse; `name` labels the case in test traces.
struct RefusedText {
  const char* name;
  std::string text;
  std::string expected;  // Error::to_string() of the refusal
};

// One text every reader must read; `name` labels the case in test traces.
struct AcceptedText {
  const char* name;
  std::string text;
  bool fast;  // the fast reader takes it (else the exact reader reads it alone)
};

// Returns `levels` opening brackets followed by as many closing ones, for example nested(3) is
// "[[[]]]", a list of depth 3; nested(0) is the empty string.
inline std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

inline const std::vector<RefusedText>& refused_texts() {
  static const std::vector<RefusedText> cases = {
      {"eof in list", "[1", "EOF while parsing a list at line 1 column 2"},
      {"eof after open bracket and newline", "[\n", "EOF while parsing a list at line 2 column 0"},
      {"eof in object", "{", "EOF while parsing an object at line 1 column 1"},
      {"eof after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"eof after member", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"eof in string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"eof in hex escape", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"eof after backslash", "\"\\", "EOF while parsing a string at line 1 column 2"},
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"blanks only", " \t\r", "EOF while parsing a value at line 1 column 3"},
      {"blank line only", "\n", "EOF while parsing a value at line 2 column 0"},
      {"eof after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
      {"eof after colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"eof in ident", "nul", "EOF while parsing a value at line 1 column 3"},
      {"eof after minus", "-", "EOF while parsing a value at line 1 column 1"},
      {"eof after point", "1.", "EOF while parsing a value at line 1 column 2"},
      {"eof after exponent sign", "1e+", "EOF while parsing a value at line 1 column 3"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"missing comma in list", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing comma in object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"misspelt null", "nulx", "expected ident at line 1 column 4"},
      {"misspelt true", "trUe", "expected ident at line 1 column 3"},
      {"not a value", "x", "expected value at line 1 column 1"},
      {"leading comma", "[,1]", "expected value at line 1 column 2"},
      {"closing bracket alone", "]", "expected value at line 1 column 1"},
      {"unknown escape", "\"\\q\"", "invalid escape at line 1 column 3"},
      {"bad hex digit", "\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"minus without digit", "-x", "invalid number at line 1 column 2"},
      {"minus before point", "-.5", "invalid number at line 1 column 2"},
      {"leading zero", "01", "invalid number at line 1 column 2"},
      {"point without digit", "1.x", "invalid number at line 1 column 3"},
      {"exponent without digit", "1ex", "invalid number at line 1 column 3"},
      {"too large", "1e999", "number out of range at line 1 column 5"},
      {"too large negative in list", "[-1e400]", "number out of range at line 1 column 7"},
      {"tab in string", "\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"line feed in string", "\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"number as key", "{1:2}", "key must be a string at line 1 column 2"},
      {"comma as first key", "{,}", "key must be a string at line 1 column 2"},
      {"leading surrogate then quote", "\"\\ud800\"",
       "unexpected end of hex escape at line 1 column 8"},
      {"leading surrogate then other escape", "\"\\ud800\\n\"",
       "unexpected end of hex escape at line 1 column 9"},
      {"trailing surrogate alone", "\"\\udc00\"",
       "lone leading surrogate in hex escape at line 1 column 7"},
      {"leading surrogate then no trailing one", "\"\\ud800\\u0041\"",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {"comma before bracket", "[1,]", "trailing comma at line 1 column 4"},
      {"comma before brace", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"second value", "1 2", "trailing characters at line 1 column 3"},
      {"second document", "{}{}", "trailing characters at line 1 column 3"},
      {"extra bracket", "[]]", "trailing characters at line 1 column 3"},
      {"position on a later line", "[\n  1,\n  x\n]", "expected value at line 3 column 3"},
      {"128 levels", nested(128), "recursion limit exceeded at line 1 column 128"},
  };
  return cases;
}

// The table is built by an immediately invoked lambda, so the generated documents exist before the
// vector that copies them is constructed.
inline const std::vector<AcceptedText>& accepted_texts() {
  static const std::vector<AcceptedText> cases = [] {
    // Holds 41 members written in falling order of their values, with i from 40 down to 0. Their
    // names are k followed by i % 30, so k0 to k10 each appear twice: i = 30 gives k0 again.
    std::string many_members = "{";
    for (int i = 40; i >= 0; --i) {
      many_members += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
    }
    // The loop always appends a trailing comma, so the last byte is always ','; swapping it for
    // '}' closes the object.
    many_members.back() = '}';
    // Objects of a few shapes over and over: the same names in the same order (one with a repeated
    // name), the same names in another order, one name more, sixteen and seventeen names.
    std::string shapes = "[";
    // Each of the six rounds adds five objects, making 30 in all. The first has a repeated name:
    // for i = 0 it is {"b":0,"a":[0],"b":"x0","c":{}}. Then come c,a,b and c,a,b,d, then objects
    // of 16 and 17 members named m16 down to m1 and m17 down to m1.
    for (int i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i);
      shapes += R"({"b":)" + n + R"(,"a":[)" + n + R"(],"b":"x)" + n + R"(","c":{}},)";
      shapes += R"({"c":)" + n + R"(,"a":)" + n + R"(,"b":)" + n + "},";
      shapes += R"({"c":)" + n + R"(,"a":)" + n + R"(,"b":)" + n + R"(,"d":null},)";
      for (int size : {16, 17}) {
        shapes += "{";
        for (int k = size; k > 0; --k) shapes += "\"m" + std::to_string(k) + "\":" + n + ",";
        // This closes the inner object by replacing its trailing comma, then adds the comma that
        // separates objects. The last of these separators becomes ']' once the loop ends.
        shapes.back() = '}';
        shapes += ",";
      }
    }
    shapes.back() = ']';
    // More objects of three members than the fast reader remembers shapes, each with names of its
    // own in one of the six orders (or with a name repeated), so shapes of one size share slots.
    std::string orders = "[";
    // Object i takes its name order from permutations[i % 7], and each name is the letter followed
    // by i, with the letter's offset from 'a' as its value. For example, i = 8 picks "acb" and
    // gives {"a8":0,"c8":2,"b8":1}, while every seventh object uses "aba" and repeats a name.
    for (int i = 0; i < 300; ++i) {
      const std::string n = std::to_string(i);
      static const char* const permutations[] = {"abc", "acb", "bac", "bca", "cab", "cba", "aba"};
      orders += "{";
      for (const char* c = permutations[i % 7]; *c != 0; ++c) {
        orders += "\"" + std::string(1, *c) + n + "\":" + std::to_string(*c - 'a') + ",";
      }
      orders.back() = '}';
      orders += ",";
    }
    orders.back() = ']';
    // "deepest accepted" has 127 levels, one fewer than the refused nested(128). Only "a double
    // too small" is marked as not taken by the fast reader.
    return std::vector<AcceptedText>{
        {"integers",
         "[0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,"
         "-9223372036854775809,12345678901234567890,99999999999999999999,1.5,-2.5e-3]",
         true},
        {"doubles on both sides of the short conversion",
         "[0.1,-0.0,0e0,1e22,1e23,1e-22,1e-23,9007199254740992.5,9007199254740993e-3,"
         "0.30000000000000004,1234567890123456789.0,12345678901234567890.5,"
         "0.00000000000000000000000000123,2.2250738585072014e-308,1.7976931348623157e308,"
         "123.4567890123456789012,5e-324,-6.02214076E+23,1E0,1e+5,-1.5E-7]",
         true},
        {"escapes after and across sixteen-byte runs",
         R"(["0123456789abcdefghij\"k","0123456789abcde\\","0123456789abcdef\n",)"
         R"("0123456789abcdefghijklmnopqrstuvwxyz\u00e9ABCDEFGHIJKLMNOP\/QRSTUVWXYZ0123456789",)"
         R"("\t0123456789abcdefghijklmnopqrstuv\ud83d\ude00","\\\\\\\\\\\\\\\\\\"])",
         true},
        {"a double too small", "[4e-400,1]", false},
        {"escapes",
         R"(["a\"b\\c\/d\b\f\n\r\t","\u00e9\u2603\ud83d\ude00","plain","",)"
         "\"caf\xc3\xa9\"]",
         true},
        {"unsorted and repeated names", R"({"b":1,"a":{"z":[],"y":{}},"b":[2],"":0,"\u0041":1})",
         true},
        {"many members, sorted by the long path", many_members, true},
        {"objects of a few shapes, over and over", shapes, true},
        {"objects of one size in different orders", orders, true},
        {"names alike in their first eight or sixteen bytes",
         R"({"service-10":1,"service-9":2,"service-10":3,"abcdefghijklmnopq":4,"abcdefghijklmnop":5,)"
         R"("abcdefghijklmnopr":6,"ab\u0000":7,"ab":8,"ab\u0001":9,"a\u00e9":10,"az":11,"":12})",
         true},
        {"strings and blanks across sixteen-byte runs",
         "[\"0123456789abcde\",\"0123456789abcdef\",\"0123456789abcdef0\",\"0123456789abcdef\\n\","
         "                 \"\xe6\x97\xa5\xe6\x9c\xac"
         "0123456789\"\n\n\t\t\r                  ]",
         true},
        {"blanks everywhere", " {\n \"a\" :\t[ 1 ,\r\n 2 ] , \"b\" : { } } ", true},
        {"deepest accepted", std::string(127, '[') + std::string(127, ']'), true},
    };
  }();
  return cases;
}

}  // namespace tarnwick::json
