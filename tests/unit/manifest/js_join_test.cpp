// Joining page-side scripts into one line: comments, white space, literals, and the line breaks that
// automatic semicolon insertion reads.
#include "js_join.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_files.hpp"

namespace weft::codegen {
namespace {

// A named join case: the script as given and the single line expected back, final line feed
// included.
struct JoinCase {
  const char* name;
  std::string source;
  std::string joined;
};

// gtest calls this to print a parameter, so failures show the case name instead of the raw bytes
// of the sources.
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, GivesOneLine) {
  // join_script returns either the joined text or an error message, which is printed when it
  // fails.
  auto joined = join_script(GetParam().source);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  EXPECT_EQ(*joined, GetParam().joined);
}

// The cases show that comments and blanks go except where two words or two plus or minus signs
// would merge, and that strings, regular expressions and template text keep their content.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinTest,
    ::testing::Values(
        JoinCase{"comments", "a = 1; /* note */ b = 2; // end\nc = 3;\n", "a=1;b=2;c=3;\n"},
        JoinCase{"comment_between_words", "var/**/x;", "var x;\n"},
        JoinCase{"blank_only_between_words", "var  x\n=\ttypeof y;", "var x=typeof y;\n"},
        JoinCase{"strings_keep_blanks_and_comment_marks", "s = 'a // b /* c */';", "s='a // b /* c */';\n"},
        JoinCase{"escaped_quotes", R"(s = "say \"hi\" // no" + 'it\'s';)", R"(s="say \"hi\" // no"+'it\'s';)" "\n"},
        JoinCase{"line_continuation_in_a_string", "s = 'a\\\nb';", "s='ab';\n"},
        JoinCase{"regex_with_slash_and_quotes_in_a_class", "r = /[/'\"]+ x/g.test(s);", "r=/[/'\"]+ x/g.test(s);\n"},
        JoinCase{"regex_after_return", "return /a b/.test(x)", "return/a b/.test(x)\n"},
        JoinCase{"regex_then_word", "r = /x/i in o;", "r=/x/i in o;\n"},
        JoinCase{"division", "x = a / b / c;", "x=a/b/c;\n"},
        JoinCase{"division_after_a_parenthesis", "x = (a) / 2 / (b);", "x=(a)/2/(b);\n"},
        JoinCase{"division_then_regex", "a = b / /re/.source.length;", "a=b/ /re/.source.length;\n"},
        JoinCase{"postfix_then_division", "x = i++ / 2;", "x=i++/2;\n"},
        JoinCase{"unary_plus_and_minus", "a = b + +c - -d + ++e;", "a=b+ +c- -d+ ++e;\n"},
        JoinCase{"number_then_dot", "n = 1 .toString();", "n=1 .toString();\n"},
        JoinCase{"exponent_and_hex", "x = 0x1e - 5 + 1e-5;", "x=0x1e-5+1e-5;\n"},
        JoinCase{"template_with_a_substitution_and_a_line_break", "t = `a\n${ {k: 1}.k } b`;",
                 "t=`a\\n${{k:1}.k} b`;\n"},
        JoinCase{"nested_templates", "t = `x${ `y${ z }` }`;", "t=`x${`y${z}`}`;\n"},
        JoinCase{"return_ended_by_a_line_break", "function f() {\n  return\n  42;\n}", "function f(){return;42;}\n"},
        JoinCase{"break_before_a_brace", "for (;;) { break\n}", "for(;;){break}\n"},
        JoinCase{"line_break_before_an_update", "a\n++b", "a;++b\n"},
        JoinCase{"crlf_source", "var a = 1;\r\n// c\r\nvar b = `x\r\ny`;\r\n", "var a=1;var b=`x\\ny`;\n"},
        JoinCase{"byte_order_mark", "\xEF\xBB\xBFvar a;", "var a;\n"},
        JoinCase{"unicode_names_and_text", "s = 'Gr\xc3\xbc\xc3\x9f" "e';  t = \xe6\x97\xa5\xe6\x9c\xac;",
                 "s='Gr\xc3\xbc\xc3\x9f" "e';t=\xe6\x97\xa5\xe6\x9c\xac;\n"},
        JoinCase{"line_separator_is_a_line_break", "return\xE2\x80\xA8x", "return;x\n"}));

// Each source ends inside something left open: a string, a double-quoted string cut by a line
// break, a block comment, a template substitution, a template, or a regular expression cut by a
// line break.
TEST(Join, FailsOnUnterminatedPieces) {
  for (const char* source : {"s = 'abc", "s = \"a\nb\"", "/* never closed", "t = `abc${", "t = `abc", "x = /abc\n/"}) {
    auto joined = join_script(source);
    EXPECT_FALSE(joined.has_value()) << source << " gave " << *joined;
  }
}

// Every script that ships: one line, one final line feed, nothing left to join.
TEST(Join, EveryShippedScriptBecomesOneLine) {
  int scripts = 0;
  // Scans the shipped script folder, so a newly added script is checked without changing the test.
  for (const auto& entry : std::filesystem::directory_iterator(quillmar::test::source_path("weft/js"))) {
    if (entry.path().extension() != ".js") continue;
    ++scripts;
    auto bytes = quillmar::test::read_bytes(entry.path());
    std::string source(bytes.begin(), bytes.end());
    auto joined = join_script(source);
    ASSERT_TRUE(joined.has_value()) << entry.path() << ": " << joined.error();
    EXPECT_TRUE(joined->ends_with("\n")) << entry.path();
    // The first CR or LF found is the final character, so the output is exactly one line.
    EXPECT_EQ(joined->find_first_of("\r\n"), joined->size() - 1) << entry.path();
    EXPECT_LT(joined->size(), source.size()) << entry.path();
    // Joining the output again changes nothing, so one pass leaves nothing to join.
    auto again = join_script(*joined);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *joined) << entry.path();
  }
  // A lower bound on the number of scripts stops an empty or wrong folder from passing without
  // checking anything.
  EXPECT_GE(scripts, 3);
}

}  // namespace
}  // namespace weft::codegen
